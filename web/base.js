// The shared parts of every program window: host calls, messages, dialogs, about and terms, updates.
/* exported TOKEN, Base */
/* global FIRST_STATE:writable, Core */
// A second copy of the program finds the token by this very line, double quotes and all.
// prettier-ignore
var TOKEN = "__TOKEN__";
var Base = (function () {
  'use strict';

  const GONE = 'התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.';
  const FAILED = 'משהו לא הצליח. נסו שוב.';
  const HOME = '__SITE__/';

  let toastTimer = 0;
  let lost = false; // the host has gone: nothing more goes to its port
  const lastFocus = [];
  let news = null;

  function $(id) {
    return document.getElementById(id);
  }

  // What an answer of the host means: its JSON, or an Error with the host's reason or ours. `a` is
  // { ok, text } of the answer, or null when none came. The Error's code is the host's word for the
  // cause ("stale", "full", …), which the page decides by; its message is for the user only.
  function outcome(a) {
    if (!a) throw failure(GONE, 'gone');
    let j;
    try {
      j = JSON.parse(a.text);
    } catch (e) {
      j = {};
    }
    if (!a.ok) {
      const error = j && typeof j.error === 'string' && j.error ? j.error : FAILED;
      const f = failure(error, j && typeof j.code === 'string' ? j.code : '');
      f.reply = j; // what more the failure says, beside its message and code
      throw f;
    }
    return j;
  }
  function failure(message, code) {
    const e = new Error(message);
    e.code = code;
    return e;
  }

  function api(path, body) {
    // Whatever listens on the port once the host has gone is not the host: it is asked nothing.
    if (lost) return Promise.resolve(null).then(outcome);
    const opt = {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Token': TOKEN, 'Content-Type': 'application/json' },
    };
    if (body !== undefined) opt.body = JSON.stringify(body);
    return fetch(path, opt)
      .then((r) => {
        return r.text().then((t) => {
          return { ok: r.ok, text: t };
        });
      })
      .catch(() => {
        return null;
      })
      .then(outcome);
  }

  // For calls made only for their effect: nobody is told when they fail.
  function quiet(path, body) {
    api(path, body).catch(() => {});
  }

  function link(url) {
    quiet('/api/link', { url: url });
  }

  function hideToast() {
    clearTimeout(toastTimer);
    toastTimer = 0;
    $('toast').hidden = true;
  }

  // tip: a longer text for the message's tooltip (a whole path, say).
  function toast(text, buttons, bad, tip) {
    const box = $('toast');
    const btns = $('toastBtns');
    $('toastText').textContent = text == null ? '' : String(text);
    $('toastText').title = tip || '';
    btns.textContent = '';
    (buttons || []).forEach((b) => {
      const el = document.createElement('button');
      el.type = 'button';
      el.className = 'btn';
      el.textContent = b.label;
      el.onclick = function () {
        hideToast();
        if (b.run) b.run();
      };
      btns.appendChild(el);
    });
    box.classList.toggle('bad', !!bad);
    placeToast();
    box.hidden = false;
    if (box.parentNode !== document.body) box.scrollIntoView({ block: 'nearest' });
    clearTimeout(toastTimer);
    toastTimer = setTimeout(hideToast, buttons && buttons.length ? 12000 : 5000);
  }

  // One rule for every message: it stands in what is in front, and the content makes room for it
  // rather than lie under it: at the foot of the dialog on top, else in the window's header
  // (a page without one keeps it floating at its foot).
  function placeToast() {
    const box = $('toast');
    const top = topDialog();
    const home =
      (top && top.querySelector('.dlg')) || document.querySelector('.top') || document.body;
    if (box.parentNode !== home) home.appendChild(box);
  }

  function busy(text) {
    $('busyText').textContent = text || 'רגע...';
    $('busy').hidden = !text;
  }

  // What a dialog holds that takes the focus, in order, leaving out what is hidden or disabled.
  function focusables(dlg) {
    return Array.prototype.filter.call(
      dlg.querySelectorAll(
        'input:not([type=hidden]), textarea, select, button, a[href], summary, [tabindex="0"]',
      ),
      (el) => {
        return !el.disabled && el.getClientRects().length > 0;
      },
    );
  }

  // A dialog starts on its first field, else on its main button, else on its first button.
  function firstFocus(dlg) {
    const all = focusables(dlg);
    function pick(test) {
      for (let i = 0; i < all.length; i++) if (test(all[i])) return all[i];
      return null;
    }
    return (
      pick((el) => {
        return /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName);
      }) ||
      pick((el) => {
        return el.classList.contains('btn--gold');
      }) ||
      pick((el) => {
        return !el.classList.contains('x');
      }) ||
      all[0]
    );
  }

  function open(id) {
    const dlg = $(id);
    // Opening a dialog that is already up must not bury the focus it will give back.
    if (dlg.hidden) lastFocus.push(document.activeElement);
    dlg.hidden = false;
    setTimeout(() => {
      const first = !dlg.hidden && firstFocus(dlg);
      if (first && !dlg.contains(document.activeElement)) first.focus();
    }, 30);
  }

  function close(id) {
    const dlg = $(id);
    if (!dlg || dlg.hidden) return;
    dlg.hidden = true;
    // A message in the dialog outlives it, in whatever is in front now.
    if (dlg.contains($('toast'))) placeToast();
    const el = lastFocus.pop();
    if (el && el.focus && document.contains(el)) el.focus();
  }

  // opts.danger: the answer destroys something, and its button says so in red; opts.cancel false:
  // the two answers are the only ways on (there is nothing to cancel).
  function ask(title, text, yes, run, alt, opts) {
    opts = opts || {};
    const altBtn = $('askAlt');
    $('askTitle').textContent = title;
    $('askText').textContent = text;
    $('askYes').textContent = yes || 'כן';
    $('askYes').className = 'btn ' + (opts.danger ? 'btn--bad' : 'btn--gold');
    $('askNo').hidden = opts.cancel === false;
    $('askYes').onclick = function () {
      close('askDlg');
      if (run) run();
    };
    altBtn.hidden = !alt;
    altBtn.textContent = alt ? alt.label : '';
    altBtn.onclick = alt
      ? function () {
          close('askDlg');
          if (alt.run) alt.run();
        }
      : null;
    open('askDlg');
  }

  function firstRun() {
    return !$('about').hidden && !$('firstRun').hidden;
  }

  function showAbout(first) {
    $('firstRun').hidden = !first;
    $('aboutX').hidden = !!first;
    open('about');
  }

  function checkUpdates(quietly) {
    const out = $('updText');
    if (!quietly) {
      out.hidden = false;
      out.textContent = 'בודקים...';
    }
    return api('/api/news')
      .then((n) => {
        news = n;
        if (!quietly) {
          out.textContent = n.error
            ? 'לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט.'
            : n.newer
              ? 'יש גרסה חדשה: ' + n.latest + (n.notes ? '. ' + n.notes : '')
              : 'יש לכם את הגרסה החדשה ביותר.';
        }
        if (n.newer) {
          function get() {
            link(n.url);
          }
          if (quietly) {
            toast('יש גרסה חדשה של התוכנה (' + n.latest + '). העבודות השמורות יישארו.', [
              { label: '⬇ להורדה', run: get },
            ]);
          } else {
            const b = document.createElement('button');
            b.type = 'button';
            b.className = 'btn btn--gold';
            b.textContent = '⬇ להורדת הגרסה החדשה';
            b.onclick = get;
            out.appendChild(document.createElement('br'));
            out.appendChild(b);
          }
        }
        showAd();
      })
      .catch(() => {
        if (!quietly) out.textContent = 'לא הצלחנו לבדוק עכשיו.';
      });
  }

  function showAd() {
    const bar = $('news');
    if (!bar) return;
    const ads = news && news.ads;
    if (!ads || !ads.length) {
      bar.hidden = true;
      return;
    }
    const ad = ads[0];
    bar.textContent = '';

    const mega = document.createElement('span');
    mega.textContent = '📣';
    mega.style.fontSize = '22px';
    mega.setAttribute('aria-hidden', 'true');
    bar.appendChild(mega);

    const p = document.createElement('p');
    if (ad.title) {
      const b = document.createElement('b');
      b.textContent = ad.title;
      p.appendChild(b);
      p.appendChild(document.createTextNode(' '));
    }
    p.appendChild(document.createTextNode(ad.text || ''));
    bar.appendChild(p);

    if (ad.link) {
      const go = document.createElement('button');
      go.type = 'button';
      go.className = 'btn btn--gold';
      go.textContent = ad.label || 'לפרטים';
      go.onclick = function () {
        link(ad.link);
      };
      bar.appendChild(go);
    }

    const x = document.createElement('button');
    x.type = 'button';
    x.className = 'x';
    x.textContent = '×';
    x.setAttribute('aria-label', 'סגירת ההודעה');
    x.onclick = function () {
      quiet('/api/adseen', { id: ad.id });
      const i = news.ads.indexOf(ad);
      if (i >= 0) news.ads.splice(i, 1);
      showAd();
    };
    bar.appendChild(x);
    bar.hidden = false;
  }

  let pinging = 0; // the ping's timer, once the page pings
  let whenGone = null; // the page's own part once its host is gone
  let leaving = false;
  let lineOpened = 0; // when the last line was asked for

  // The host ends itself when no window talks to it, so the ping runs from the very first moment;
  // once per page, however often the start is tried again. A minimised window's timers may stall
  // for minutes, so the window also holds a line open to the host, which counts as life for as long
  // as it stays open and, when it drops, says at once that the host may have gone.
  function keepAlive() {
    if (pinging || lost) return;
    function ping() {
      fetch('/alive').catch(() => {});
    }
    ping();
    pinging = setInterval(ping, 5000);
    // A closing window's line ends as it closes, not when the browser gets round to it: the host
    // then knows at once that no window of it is left (othersOnLine).
    addEventListener('pagehide', () => {
      leaving = true;
      if (line) line.close();
    });
    // A page kept by the browser after it was left and shown again has no line nor anything it
    // let go of: it starts afresh.
    addEventListener('pageshow', (e) => {
      if (e.persisted) location.reload();
    });
    openLine();
  }

  let line = null; // the window's line to the host
  let lineUp = null; // resolves once the line has opened, failed, or taken too long
  let lineSaid = null;

  // How many other windows hold a line open to the host: 0 when this is the only one left.
  function othersOnLine() {
    if (!lineUp) return Promise.resolve(NaN);
    return lineUp
      .then(() => {
        return api('/api/lines');
      })
      .then((r) => {
        const own = line && line.readyState === WebSocket.OPEN ? 1 : 0;
        return Math.max(0, +r.open - own);
      });
  }

  function openLine() {
    if (lost) return;
    let ws;
    lineOpened = Date.now();
    if (!lineUp) {
      lineUp = new Promise((resolve) => {
        lineSaid = resolve;
        setTimeout(resolve, 3000);
      });
    }
    try {
      ws = new WebSocket('ws://' + location.host + '/api/line?token=' + TOKEN);
    } catch (e) {
      lineSaid();
      return;
    }
    line = ws;
    ws.onopen = function () {
      lineSaid();
    };
    ws.onclose = function () {
      lineSaid();
      if (!leaving) lineDropped(1);
    };
  }

  // A line that drops or cannot be opened is not yet a host gone: the host is asked, with this
  // window's token, whether it is still there. When it answers as itself, the line is opened
  // again (at most every ten seconds); when something else answers on its port (another copy of
  // the program, with another token, or another program), the host has gone; and when nothing
  // answers, it is asked again twice over a second and a half, so that a moment's hiccup does not
  // end a working window. Once gone, the window sends nothing more to the port.
  function lineDropped(tries) {
    if (lost) return;
    fetch('/api/ping', { headers: { 'X-Token': TOKEN }, cache: 'no-store' })
      .then(
        (r) => {
          return r.ok
            ? r.json().then(
                (j) => {
                  return !!j && j.ok === true;
                },
                () => {
                  return false;
                },
              )
            : false;
        },
        () => {
          return null;
        },
      )
      .then((here) => {
        if (leaving || lost) return;
        if (here) setTimeout(openLine, Math.max(0, lineOpened + 10000 - Date.now()));
        else if (here === null && tries < 3)
          setTimeout(() => {
            lineDropped(tries + 1);
          }, 500 * tries);
        else hostLost();
      });
  }

  function hostLost() {
    lost = true;
    clearInterval(pinging);
    if (whenGone) whenGone();
  }

  // A task of its own for fn, at once: a message, which neither waits out a timer's least delay
  // nor stands still with the page's timers. Resolves with what fn gives.
  function inTask(fn) {
    return new Promise((resolve, reject) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        ch.port1.close();
        try {
          resolve(fn());
        } catch (e) {
          reject(e);
        }
      };
      ch.port2.postMessage(0);
    });
  }

  // The bytes of the first reply to "/api/state", as outcome takes them: a large one is read as
  // text and its ledger parsed a piece at a time (Core.parsing), each piece in a task of its own,
  // the page answering between them.
  const LARGE = 4 << 20;
  const PIECE = 2 << 20; // the bytes read, or the characters parsed, in one task
  function readState(a) {
    if (!a || !a.bytes) return outcome(a);
    let bytes = new Uint8Array(a.bytes);
    a.bytes = null; // each copy let go of once read
    if (bytes.length <= LARGE) return outcome({ ok: a.ok, text: new TextDecoder().decode(bytes) });
    const dec = new TextDecoder();
    const texts = [];
    function read(from) {
      const to = Math.min(bytes.length, from + PIECE);
      texts.push(dec.decode(bytes.subarray(from, to), { stream: to < bytes.length }));
      if (to < bytes.length) return inTask(() => read(to));
      bytes = null;
      return { ok: a.ok, text: texts.splice(0).join('') };
    }
    return inTask(() => read(0)).then((t) => {
      if (!t.ok || typeof Core === 'undefined') return outcome(t);
      const steps = Core.parsing(t.text, PIECE);
      t.text = '';
      function step() {
        let r;
        try {
          r = steps.next();
        } catch (e) {
          return {}; // as outcome takes a reply that is no JSON
        }
        return r.done ? r.value : inTask(step);
      }
      return inTask(step);
    });
  }

  function start(aboutText, onReady) {
    $('aboutText').textContent = aboutText == null ? '' : String(aboutText);
    if (onReady && onReady.gone) whenGone = onReady.gone;
    keepAlive();
    // The page's first request (main.html's head) is taken once; a start tried again asks anew.
    const early = typeof FIRST_STATE === 'undefined' || lost ? null : FIRST_STATE;
    FIRST_STATE = undefined;
    return (early ? early.then(readState) : api('/api/state')).then((st) => {
      $('startBtn').onclick = function () {
        quiet('/api/accept', {});
        close('about');
        if (onReady && onReady.firstRunDone) onReady.firstRunDone();
      };
      if (!st || !st.prefs || st.prefs.accepted !== true) showAbout(true);
      setTimeout(() => {
        checkUpdates(true);
      }, 1500);
      return st;
    });
  }

  $('toastX').onclick = hideToast;
  $('aboutX').onclick = function () {
    close('about');
  };
  $('agree').onchange = function () {
    $('startBtn').disabled = !this.checked;
  };
  $('siteBtn').onclick = function () {
    link(HOME);
  };
  $('updBtn').onclick = function () {
    checkUpdates(false);
  };

  let downOn = null;
  document.addEventListener('mousedown', (e) => {
    downOn = e.target;
  });
  document.addEventListener('click', (e) => {
    const t = e.target;
    if (!(t instanceof Element)) return;
    const closer = t.closest('[data-close]');
    if (closer) {
      close(closer.getAttribute('data-close'));
      return;
    }
    if (t.classList.contains('overlay')) {
      // Only a click that began on the backdrop too: a drag out of a field must not lose the dialog.
      if (t.id !== 'about' && downOn === t) close(t.id);
      return;
    }
    const a = t.closest('a[href]');
    const href = a ? a.getAttribute('href') : '';
    if (href.indexOf('https://') === 0) {
      e.preventDefault();
      link(href);
    }
  });

  function topDialog() {
    const shown = Array.prototype.filter.call(document.querySelectorAll('.overlay'), (o) => {
      return !o.hidden;
    });
    return shown[shown.length - 1] || null;
  }

  // Escape closes only what is in front: the dialog on top, else the message, but a message that
  // offers an undo only when the focus is in it, so that a stray key never takes the undo away.
  // Tab stays inside the dialog on top, whose page behind cannot be used.
  document.addEventListener('keydown', (e) => {
    const top = topDialog();
    if (e.key === 'Escape') {
      const box = $('toast');
      if (top && !(top.id === 'about' && firstRun())) {
        close(top.id);
        e.preventDefault();
      } else if (
        !box.hidden &&
        (!$('toastBtns').children.length || box.contains(document.activeElement))
      ) {
        hideToast();
      }
      return;
    }
    if (e.key !== 'Tab' || !top) return;
    const all = focusables(top);
    if (!all.length) return;
    const at = all.indexOf(document.activeElement);
    const to = at < 0 ? (e.shiftKey ? all.length - 1 : 0) : at + (e.shiftKey ? -1 : 1);
    if (to >= 0 && to < all.length && at >= 0) return;
    e.preventDefault();
    all[(to + all.length) % all.length].focus();
  });

  return {
    $: $,
    api: api,
    outcome: outcome,
    toast: toast,
    busy: busy,
    open: open,
    close: close,
    ask: ask,
    showAbout: showAbout,
    start: start,
    inTask: inTask,
    othersOnLine: othersOnLine,
  };
})();
