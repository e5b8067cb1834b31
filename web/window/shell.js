  // The shell: the ledger document and its saving, the key figures, the tabs, settings and backups,
  // and the helpers the tabs share. Short ids by prefix: b batch sheet, q quick entry, e entry
  // editor, d details, s settings, c card, n new congregant (bk the backup dialog).

  let $ = Base.$;
  let C = Core;
  let esc = Core.esc;
  let money = Core.money;

  let D = C.blank(); // the ledger document
  let figures = C.figures(); // walks only the entries added since the draw before
  let FIGS = null; // the figures as of the latest draw: info, totals and entriesOf (Core.figures)
  let ED = ''; // the entry open in the editor
  let saveT = 0; // the pending save's timer

  let ABOUT =
    '__TITLE__: רשימת המתפללים עם מקום, טלפון ודמי חבר, רישום נדרים אחרי שבת בכמה דקות, תשלומים עם אישור מודפס, יתרה לכל מתפלל, תזכורת בוואטסאפ ודוחות חודשיים.';
  let NOT_BACKUP = 'הקובץ לא נראה כמו קובץ גיבוי.';
  // A request that outlives its page may carry this much; Chromium allows 64 KiB in all.
  let KEEP_BYTES = 60000;

  // Shared helpers of the tabs

  function rval(name) {
    const el = document.querySelector('input[name="' + name + '"]:checked');
    return el ? el.value : '';
  }

  // Setting checked runs no change handler, which is what callers want.
  function setR(name, value) {
    document.querySelectorAll('input[name="' + name + '"]').forEach(function (el) {
      el.checked = el.value === value;
    });
  }

  // Every amount field reads through Core.readAmount, and its tooltip says what it takes.
  let AMT_TIP = 'סכום בספרות, כמו 1,250.50, או באותיות, כמו ח״י (18) או ל״ו (36)';

  // The reason a field was refused, written under it until it is mended. say: write it now (the
  // field was left, or its value was asked for); otherwise a reason already written follows the
  // value, and one half typed is not told off.
  function fieldWhy(el, why, say) {
    let note = el.id ? document.getElementById(el.id + 'Why') : el.nextElementSibling;
    if (!note || !note.classList.contains('why')) note = null;
    if (!why) {
      if (note) note.remove();
      el.removeAttribute('aria-describedby');
      return;
    }
    if (!note && !say) return;
    if (!note) {
      note = document.createElement('small');
      note.className = 'why';
      note.id = (el.id || 'f') + 'Why';
      // Under a row of fields, on a line of its own: under one narrow field it would push the
      // row's fields out of line.
      const row = el.closest('.qa');
      if (row) row.insertBefore(note, row.querySelector(':scope > button'));
      else el.insertAdjacentElement('afterend', note);
    }
    note.textContent = why;
    el.setAttribute('aria-describedby', note.id);
  }

  // Reads an amount field (Core.readAmount's answer): red, with the reason as its tooltip and under
  // it (fieldWhy), when it cannot be read; an amount in letters shows its value in the tooltip.
  function amtField(el, say) {
    const a = C.readAmount(el.value);
    el.classList.toggle('bad', !!a.why);
    el.title = a.why || (a.heb ? 'בספרות: ' + money(a.n) + ' · ' : '') + AMT_TIP;
    if (a.why) el.setAttribute('aria-invalid', 'true');
    else el.removeAttribute('aria-invalid');
    fieldWhy(el, a.why, say);
    return a;
  }

  // Monthly dues, whole shekels: the number, or null when the field is marked with the reason.
  function duesField(el, say) {
    const a = amtField(el, say);
    let why = a.why;
    if (!why && a.n < 0) why = 'דמי חבר לא יכולים להיות פחות מ-0';
    else if (!why && a.n !== Math.round(a.n)) why = 'דמי חבר בשקלים שלמים';
    else if (!why && a.n > 1000000) why = 'הסכום גדול מדי';
    if (why) {
      el.classList.add('bad');
      el.title = why;
      el.setAttribute('aria-invalid', 'true');
      fieldWhy(el, why, say);
      return null;
    }
    return a.n;
  }

  // Date fields of our own: the browser's date field writes the date as the system's language
  // does (12/19/2026 in English), while the program writes 19.12.2026 everywhere. Each is a text
  // field that shows and takes day.month.year (a two-digit year, / or - between, or the ISO form
  // do too), and whose value is the ISO date the code and the ledger use: '' while what is typed
  // is no day of the calendar, and the field is marked then.
  let FIELD_VALUE = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  let DATE_TIP = 'תאריך: יום.חודש.שנה, כמו 19.12.2026';

  function isoOf(text) {
    const s = String(text).trim();
    let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s);
    let y, mo, d;
    if (m) {
      y = +m[1];
      mo = +m[2];
      d = +m[3];
    } else {
      m = /^(\d{1,2})[./-](\d{1,2})[./-](\d{2}|\d{4})$/.exec(s);
      if (!m) return '';
      d = +m[1];
      mo = +m[2];
      y = m[3].length === 2 ? 2000 + +m[3] : +m[3];
    }
    const t = new Date(Date.UTC(y, mo - 1, d));
    if (y < 1800 || t.getUTCFullYear() !== y || t.getUTCMonth() !== mo - 1 || t.getUTCDate() !== d) return '';
    return y + '-' + (mo < 10 ? '0' : '') + mo + '-' + (d < 10 ? '0' : '') + d;
  }

  function dateText(iso) {
    if (iso == null) return '';
    const s = String(iso);
    return C.okDate(s) && isoOf(s) ? s.slice(8) + '.' + s.slice(5, 7) + '.' + s.slice(0, 4) : s;
  }

  function dateField(el) {
    const first = el.getAttribute('value');
    el.type = 'text';
    el.dir = 'ltr';
    el.inputMode = 'numeric';
    el.maxLength = 10;
    el.autocomplete = 'off';
    el.placeholder = 'יום.חודש.שנה';
    el.title = DATE_TIP;
    el.classList.add('date');
    Object.defineProperty(el, 'value', {
      configurable: true,
      get: function () {
        return isoOf(FIELD_VALUE.get.call(el));
      },
      set: function (v) {
        FIELD_VALUE.set.call(el, dateText(v));
        el.classList.remove('bad');
      },
    });
    if (first) el.value = first;
    // A whole date typed counts at once, as the browser's field does at its last digit; so does
    // an emptied field.
    el.addEventListener('input', function () {
      const typed = FIELD_VALUE.get.call(el).trim();
      if (!typed || (typed.length === 10 && isoOf(typed))) el.dispatchEvent(new Event('change', { bubbles: true }));
    });
    el.addEventListener('change', function () {
      const typed = FIELD_VALUE.get.call(el).trim();
      const iso = isoOf(typed);
      el.classList.toggle('bad', !!typed && !iso);
      el.title = typed && !iso ? 'התאריך לא מובן. ' + DATE_TIP : DATE_TIP;
    });
    el.addEventListener('blur', function () {
      const iso = isoOf(FIELD_VALUE.get.call(el));
      if (iso) FIELD_VALUE.set.call(el, dateText(iso));
    });
  }

  function dateFields(root) {
    root.querySelectorAll('input[type=date]').forEach(dateField);
  }
  dateFields(document);

  // A count in words: the singular for one ("נדר אחד"), else the number and the plural.
  function counted(n, one, many) {
    return n === 1 ? one : n.toLocaleString('he-IL') + ' ' + many;
  }

  function cls(b) {
    return b > 0.004 ? 'owe' : b < -0.004 ? 'ok' : 'zero';
  }

  // A stored ledger keeps its first C.MAX_MEMBERS congregants when it is read: one more would be
  // lost at the next start, so none is added past them.
  function roomFor(n) {
    const have = D.members.length;
    if (have + n <= C.MAX_MEMBERS) return true;
    Base.toast('אי אפשר להוסיף ' + (n === 1 ? 'מתפלל חדש' : n + ' מתפללים חדשים') + ': ברשימה יכולים להיות עד ' +
      C.MAX_MEMBERS.toLocaleString('he-IL') + ' מתפללים, ויש בה ' + have.toLocaleString('he-IL') + '.', null, true);
    return false;
  }

  // Past C.MAX_ENTRIES no entry is added: the window would grow slow and the ledger too large to
  // save. Closing a year makes room (yearclose.js).
  const ROOM_HOW = 'כדי לפנות מקום, סוגרים שנה ישנה לקובץ ארכיון משלה (📊 דוחות ← 📦 סגירת שנה).';
  function entryRoom(n) {
    const have = D.entries.length;
    if (have + n <= C.MAX_ENTRIES) return true;
    Base.toast('אי אפשר לרשום ' + (n === 1 ? 'רישום חדש' : n.toLocaleString('he-IL') + ' רישומים חדשים') +
      ': בפנקס יכולים להיות עד ' + C.MAX_ENTRIES.toLocaleString('he-IL') + ' רישומים, ויש בו ' +
      have.toLocaleString('he-IL') + '. ' + ROOM_HOW, [{ label: '📦 סגירת שנה', run: openYearClose }], true);
    return false;
  }

  function err(e) {
    Base.busy('');
    Base.toast(e && e.message ? e.message : String(e), null, true);
  }

  function folder() {
    Base.api('/api/folder', {}).catch(function () {});
  }

  // The folder an export went to, from the host's reply ({ path }): by its last two names in the
  // message, the whole path in its tooltip.
  function where(reply) {
    const p = reply && typeof reply.path === 'string' ? reply.path : '';
    const dir = p.replace(/[\\/][^\\/]*$/, '');
    const names = dir.split(/[\\/]/).filter(Boolean);
    const sep = dir.indexOf('\\') >= 0 ? '\\' : '/';
    return { text: names.length ? ' "\u2068' + names.slice(-2).join(sep) + '\u2069".' : '.', tip: p };
  }

  // "Saved" said of an export, with the way to its folder after the buttons given.
  function savedIn(said, reply, buttons) {
    const w = where(reply);
    Base.toast(said + w.text, (buttons || []).concat([{ label: '📁 לתיקייה', run: folder }]), false, w.tip);
  }

  // A print job carries only what its printout reads (Core.slim), not the whole ledger.
  function prn(job) {
    Base.api('/api/print', { data: C.slim(job), parts: [] }).catch(err);
  }

  function pdf(job, name) {
    Base.busy('מכינים PDF...');
    Base.api('/api/pdf', { name: name, data: C.slim(job), parts: [] }).then(function (r) {
      Base.busy('');
      savedIn('קובץ ה-PDF נשמר בתיקייה', r);
    }, err);
  }

  // Drawing

  // The field that has the focus in box, if any: it is being typed into.
  function typedIn(box) {
    const el = document.activeElement;
    return el && el !== box && box.contains(el) && /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName) ? el : null;
  }

  // box.innerHTML = html, except that the field with the focus stays the element it is: its value,
  // caret, selection and the keys on their way to it stay as they are. Only its ancestors up to
  // box stay too, their attributes and everything around them drawn anew. The field's place in
  // html is found by its id (else by the same child positions); where html has no such place the
  // field goes with the rest. Taken out of the page even for a moment, the field would lose the
  // focus, so nothing on its way is ever moved.
  function patch(box, html) {
    const keep = typedIn(box);
    if (!keep) {
      box.innerHTML = html;
      return;
    }
    const t = document.createElement('template');
    t.innerHTML = html;
    const olds = [];
    for (let n = keep; n !== box; n = n.parentNode) olds.unshift(n);
    let twin = t.content;
    if (keep.id) twin = twin.getElementById(keep.id);
    else {
      for (let i = 0; i < olds.length && twin; i++) {
        twin = twin.childNodes[Array.prototype.indexOf.call(olds[i].parentNode.childNodes, olds[i])] || null;
      }
    }
    const news = [];
    for (let n = twin; n && n !== t.content; n = n.parentNode) news.unshift(n);
    const same = news.length === olds.length && olds.every(function (o, i) {
      return o.nodeName === news[i].nodeName;
    });
    if (!same) {
      box.innerHTML = html;
      return;
    }
    let at = box;
    let from = t.content;
    for (let i = 0; i < olds.length; i++) {
      const stay = olds[i];
      const fresh = news[i];
      Array.prototype.slice.call(at.childNodes).forEach(function (n) {
        if (n !== stay) n.remove();
      });
      while (from.firstChild !== fresh) stay.before(from.firstChild);
      from.removeChild(fresh);
      while (from.firstChild) at.appendChild(from.firstChild);
      if (stay !== keep) {
        Array.prototype.slice.call(stay.attributes).forEach(function (a) {
          if (!fresh.hasAttribute(a.name)) stay.removeAttribute(a.name);
        });
        Array.prototype.forEach.call(fresh.attributes, function (a) {
          if (stay.getAttribute(a.name) !== a.value) stay.setAttribute(a.name, a.value);
        });
      }
      at = stay;
      from = fresh;
    }
  }

  function card(label, figure) {
    return '<div class="card"><span>' + label + '</span><b>' + figure + '</b></div>';
  }

  function drawShul() {
    const name = D.settings.name;
    $('shul').textContent = name;
    $('shul').hidden = !name;
  }

  function drawCards(t) {
    drawShul();
    $('cards').innerHTML =
      card('👥 מתפללים', String(t.members)) +
      card('💸 יתרות לתשלום', '<span class="owe">' + money(t.owe) + '</span> <small>(' + t.n + ')</small>') +
      card('🕍 נדרים וחיובים החודש', money(t.ned)) +
      card('💰 התקבל החודש', '<span class="ok">' + money(t.got) + '</span>');
  }

  // The tab on show: m congregants, b the batch sheet, r reports.
  function shownTab() {
    const on = document.querySelector('.tabs [aria-selected="true"]');
    return on ? on.getAttribute('data-tab') : 'm';
  }

  function draw() {
    FIGS = figures(D);
    const t = shownTab();
    const at = t === 'm' ? place() : null;
    drawCards(FIGS.totals);
    if (t === 'm') {
      drawList(at);
      drawMain(at);
    } else if (t === 'b') {
      drawNames();
      drawBatch();
    } else {
      drawRep();
    }
  }

  // A tab list as any: one tab stop, the arrow keys, Home and End move along it.
  function tab(t) {
    document.querySelectorAll('.tabs [role=tab]').forEach(function (b) {
      const on = b.getAttribute('data-tab') === t;
      b.setAttribute('aria-selected', String(on));
      b.tabIndex = on ? 0 : -1;
    });
    document.querySelectorAll('section[data-p]').forEach(function (p) {
      p.hidden = p.getAttribute('data-p') !== t;
    });
    draw();
  }

  // Saving. The stored ledger is never overwritten before it was read, at most one save is on its
  // way, and changes made meanwhile go out together as soon as it has answered: saves that
  // overlap can reach the disk in any order.
  //
  // The text of the largest ledger took the page about 0.3 s to make and the browser as long again
  // to take in for a request, on every save. So a worker sends it: the page makes only the parts
  // of the text that changed (Core.texts), and the worker sends them with the parts it kept.

  let ready = false; // the stored ledger has been read
  let unread = false; // reading it failed
  let sending = false; // a save is on its way
  let again = false; // the document changed while it was
  let failed = false; // the last save did not succeed
  let asked = false; // the browser asked before closing
  let REV = ''; // the revision of the stored ledger that D was made from, as the host names it
  let LIMIT = 41943040; // the most bytes the host takes in a save; "/api/state" says
  let BASE = null; // D as the host last acknowledged it (snap), for what a refused save loses
  let sentAs = null; // D as the save on its way carries it
  let sentMark = null; // and its mark (Core.mark), what the journal counts from once it is stored

  // Resolves with { ok, text } of the host's answer, or null when none came (as Base.outcome takes
  // it). The worker runs it too, so it uses nothing around it. more: header fields of the
  // request's own, if any (a save's X-Rev, the revision its document was made from, so that the
  // host refuses it over a newer one; a draft's X-Draft).
  function postText(url, token, body, keepalive, more) {
    const headers = Object.assign({ 'X-Token': token, 'Content-Type': 'application/json' }, more);
    return fetch(url, {
      method: 'POST',
      keepalive: keepalive,
      headers: headers,
      body: body,
    })
      .then(function (r) {
        return r.text().then(function (t) {
          return { ok: r.ok, text: t };
        });
      })
      .catch(function () {
        return null;
      });
  }

  // The worker's own code: each message brings the parts that changed, null for the others. A
  // held message only keeps its parts: that text is not sent. Each part is kept as a blob, whose
  // bytes the browser holds, and a save's body is a blob of those parts, read out by the request
  // as it goes: a body of bytes was copied whole by the page, by its request and by the browser's
  // network service, every save, and the copies of the first saves of the largest ledger held
  // more than 300 MiB at once.
  function sender() {
    const parts = [];
    onmessage = function (m) {
      const p = m.data.parts;
      parts.length = p.length;
      for (let i = 0; i < p.length; i++) if (p[i] !== null) parts[i] = new Blob([p[i]]);
      if (m.data.hold) return;
      postText(m.data.url, m.data.token, new Blob(parts), false, m.data.rev ? { 'X-Rev': m.data.rev } : null).then(function (a) {
        postMessage(a);
      });
    };
  }

  // Started with the page: a worker started while the browser asks about closing would wait for
  // the answer. A new one keeps nothing, and the text is made again for the next save.
  const SAVER = URL.createObjectURL(new Blob([postText + '\n(' + sender + ')();'], { type: 'text/javascript' }));
  let answer = null; // takes the worker's answer to the save on its way
  let saver = null;
  let textParts = null; // the changed parts of the text, in step with the parts the worker keeps
  let partBytes = []; // the UTF-8 size of each part the worker keeps
  function freshSaver() {
    if (saver) saver.terminate();
    saver = new Worker(SAVER);
    saver.onmessage = function (m) {
      answer(m.data);
    };
    textParts = C.texts();
    partBytes = [];
  }
  freshSaver();

  // A ledger left alone this long lets go of its text, megabytes kept for saves that may not come
  // for hours; the next save makes it again in slices, which takes it longer but holds the page
  // no longer.
  const REST_MS = 20000;
  let restT = 0;
  function rest() {
    clearTimeout(restT);
    restT = setTimeout(function () {
      // A save to come starts the time again once it is in.
      if (!sending && !saveT) freshSaver();
    }, REST_MS);
  }

  // The UTF-8 size of a text as a request carries it.
  function utf8(t) {
    let n = t.length;
    for (let i = 0; i < t.length; i++) {
      const c = t.charCodeAt(i);
      if (c >= 0x80) n += c < 0x800 || (c >= 0xd800 && c <= 0xdfff) ? 1 : 2;
    }
    return n;
  }

  // Keeps the size of each part of the text about to go to the worker (Core.texts: null for
  // the parts it keeps already); gives the size of the whole text as the worker will hold it.
  function sized(parts) {
    partBytes.length = parts.length;
    let size = 0;
    for (let i = 0; i < parts.length; i++) {
      if (parts[i] !== null) partBytes[i] = utf8(parts[i]);
      size += partBytes[i] || 0;
    }
    return size;
  }

  // Resolves with the host's answer, or with { big: size } when the text is past the host's limit:
  // the worker keeps that text, and it is not sent. What is left to make of the text is made in
  // slices with the page free between them, and the document goes as it stands at the last: a
  // save before the text made ahead was ready (on a busy machine) held the page for over half a
  // second.
  function post() {
    return new Promise(function (resolve) {
      const step = function () {
        const enough = slice();
        let cut = false;
        const parts = textParts(D, function () {
          return (cut = enough());
        });
        const size = sized(parts);
        if (cut) {
          saver.postMessage({ parts: parts, hold: true });
          setTimeout(step, 0);
          return;
        }
        if (size > LIMIT) {
          saver.postMessage({ parts: parts, hold: true });
          resolve({ big: size });
          return;
        }
        warnSize(size);
        sentAs = snap(D);
        sentMark = C.mark(D);
        answer = resolve;
        saver.postMessage({ url: location.origin + '/api/data', token: TOKEN, rev: REV, parts: parts });
      };
      step();
    });
  }

  // Asked before each run of the text is made: true once the slice begun now has had its time,
  // never before its first run, so that every slice gets on.
  function slice() {
    const t0 = performance.now();
    let first = true;
    return function () {
      if (first) return (first = false);
      return performance.now() - t0 > AHEAD_MS;
    };
  }

  // Once the ledger is in, its text is made ahead in idle slices of a few milliseconds and the
  // worker keeps it, so the first save makes and hands over only what changed since: made at
  // once, the largest ledger's text held the page for over half a second. The slices and the
  // saves share textParts and the worker takes messages in order, so either may come first. Once
  // the whole text is made, its size is known, and a ledger near the host's limit says so.
  let AHEAD_MS = 6; // making a part's text takes about as long again to hand it over
  function ahead() {
    // A busy page still gets a slice every tenth of a second: the text must be ready soon.
    requestIdleCallback(
      function () {
        if (!ready || !editing) return;
        const parts = textParts(D, slice());
        for (let i = 0; i < parts.length; i++) {
          if (parts[i] !== null) {
            sized(parts);
            saver.postMessage({ parts: parts, hold: true });
            ahead();
            return;
          }
        }
        let size = 0;
        for (let i = 0; i < parts.length; i++) size += partBytes[i] || 0;
        warnSize(size);
        rest();
      },
      { timeout: 100 },
    );
  }

  function save(now) {
    clearTimeout(saveT);
    saveT = 0;
    if (gone) {
      hostGone();
      return;
    }
    if (!ready || !editing) {
      if (unread) notRead();
      return;
    }
    if (now) send();
    else saveT = setTimeout(send, 400);
    sealLive();
  }

  // A failed save's message says once that saving failed, and why when the host knows.
  function saveError(m) {
    if (m === 'השמירה לא הצליחה') return m + '. נסו שוב בעוד רגע: השינוי הבא ינסה לשמור שוב.';
    return m.indexOf('השמירה לא הצליחה') === 0 ? m : 'השמירה לא הצליחה: ' + m;
  }

  // keep: the whole text, for a request that outlives the page; without it the worker sends.
  function send(keep) {
    clearTimeout(saveT);
    saveT = 0;
    if (sending) {
      again = true;
      return;
    }
    sending = true;
    again = false;
    if (keep) {
      sentAs = snap(D);
      sentMark = C.mark(D);
    }
    (keep ? postText('/api/data', TOKEN, keep, true, REV ? { 'X-Rev': REV } : null) : post())
      .then(function (a) {
        rest();
        if (a && a.big) {
          sending = false;
          failed = false;
          tooBig(a.big);
          unjournal();
          settled();
          sealLive();
          return;
        }
        failed = false;
        try {
          const j = Base.outcome(a);
          acked = sentMark;
          if (j && j.rev) REV = j.rev;
          BASE = sentAs;
          told('saved');
        } catch (e) {
          if (e.code === 'stale') {
            sending = false;
            refused();
            return;
          }
          failed = true;
          Base.toast(saveError(e.message), null, true);
        }
        sending = false;
        if (again) send();
        else {
          unjournal();
          allSaid();
        }
        settled();
        sealLive();
      });
  }

  // The draft: what the window holds that is not in the ledger yet (the batch sheet, a quick
  // entry begun), one object of named parts that the host keeps beside the ledger. A piece sets
  // or clears its part by name; the whole object goes out a moment after the last change, one
  // request at a time, and comes back at the next start to the function the piece gave onDraft.
  let DRAFT_MS = 300;
  let draft = {}; // the parts as they stand
  // name: function (part) that takes a part back at start; it answers null, or { text, button }:
  // what came back, for the message, and a toast button that goes to it
  let draftBacks = {};
  let draftT = 0; // the pending draft send
  let draftSending = false;
  let draftAgain = false;
  let draftFailed = false;

  function onDraft(name, back) {
    draftBacks[name] = back;
  }

  // value null or undefined clears the part.
  function setDraft(name, value) {
    if (value == null) {
      if (!Object.prototype.hasOwnProperty.call(draft, name)) return;
      delete draft[name];
    } else {
      draft[name] = value;
    }
    // Only the window that edits keeps the draft: the others show what it keeps.
    if (!ready || !editing) return;
    clearTimeout(draftT);
    draftT = setTimeout(sendDraft, DRAFT_MS);
  }

  // A draft sent while the ledger has changes not yet saved carries their journal. Nothing orders
  // two drafts on their way, and a closing window sends its journal beside the one already on its
  // way: should that older one land last, it must not take the journal with it.
  let draftJournal = false; // the last draft sent carried a journal
  function draftBody() {
    const j = dataUnsaved() ? journal() : null;
    draftJournal = !!j;
    if (!j) return JSON.stringify(draft);
    const d = {};
    Object.keys(draft).forEach(function (k) {
      d[k] = draft[k];
    });
    d.journal = j;
    return JSON.stringify(d);
  }

  // Once everything is saved, the draft that went with a journal goes again without it.
  function unjournal() {
    if (draftJournal && !dataUnsaved() && !gone) sendDraft();
  }

  // Each draft goes with this window's mark and its number, and the host keeps none older than
  // one of this window it has written: the newer holds everything the older did.
  const DRAFT_FROM = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
  let draftN = 0;
  function postDraft(body, keepalive) {
    return postText('/api/draft', TOKEN, body, keepalive, { 'X-Draft': DRAFT_FROM + ' ' + ++draftN });
  }

  // keep: for a closing page, a request that outlives it, sent beside one on its way if need be,
  // as the closing page made it.
  function sendDraft(keep) {
    clearTimeout(draftT);
    draftT = 0;
    if (gone) return;
    if (keep) {
      postDraft(JSON.stringify(draft), true);
      return;
    }
    if (draftSending) {
      draftAgain = true;
      return;
    }
    draftSending = true;
    draftAgain = false;
    postDraft(draftBody(), false).then(function (a) {
      draftSending = false;
      try {
        Base.outcome(a);
        draftFailed = false;
      } catch (e) {
        // Said once, not at every keystroke that follows.
        if (!draftFailed) Base.toast('מה שהוקלד ועוד לא נרשם לא נשמר בצד: ' + e.message, null, true);
        draftFailed = true;
      }
      if (draftAgain) sendDraft();
      else allSaid();
      settled();
    });
  }

  function draftPending() {
    return !!draftT || draftSending || draftFailed;
  }

  // At start, or when editing moves to this window, with the draft the host kept: each piece
  // takes its part back, or hears that there is none; one message says what came back. Parts no
  // piece takes are kept as they are.
  function draftBack(kept) {
    draft = {};
    if (kept && typeof kept === 'object' && !Array.isArray(kept)) {
      Object.keys(kept).forEach(function (k) {
        draft[k] = kept[k];
      });
    }
    const said = [];
    const buttons = [];
    Object.keys(draftBacks).forEach(function (k) {
      const r = draftBacks[k](Object.prototype.hasOwnProperty.call(draft, k) ? draft[k] : null);
      if (r && r.text) said.push(r.text);
      if (r && r.button) buttons.push(r.button);
    });
    if (said.length) Base.toast('↩ חזר מה שהוקלד ועוד לא נרשם: ' + said.join('; ') + '.', buttons);
    return said.length > 0;
  }

  // The closing question got its answer: everything reached the disk.
  function allSaid() {
    if (asked && !failed && !saveT && !sending && !draftPending()) {
      asked = false;
      Base.toast('✓ הכול נשמר. אפשר לסגור את החלון.');
    }
  }

  function dataUnsaved() {
    return ready && (!!saveT || sending || failed);
  }

  function unsaved() {
    return dataUnsaved() || (ready && draftPending());
  }

  // The field being typed into commits as if it had been left, so that closing the window keeps
  // it; a field that commits on change tells by its change listener.
  function commitField() {
    const el = document.activeElement;
    if (!el || !(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return;
    if (el.value === el.defaultValue) return;
    el.dispatchEvent(new Event('change', { bubbles: true }));
    el.defaultValue = el.value;
  }

  // A document of any size needs its whole request to arrive, and a closing page cuts off its
  // requests: so the save goes out now and the browser asks the user to wait for it.
  addEventListener('beforeunload', function (e) {
    commitField();
    if (!unsaved()) return;
    if (saveT || (failed && !sending)) send();
    if (draftT || (draftFailed && !draftSending)) sendDraft();
    asked = true;
    e.preventDefault();
    e.returnValue = '';
  });

  // Leaving all the same. A small document still fits in a request that outlives the page, and
  // that request is the save on its way like any other; never one beside a save already on its
  // way, though, as the two could land in either order. Anything larger, or a save on its way,
  // would die with the page: the records changed since the last acknowledged save go with the
  // draft as its journal part instead, which the next start lays over the stored ledger. The
  // origin's own storage keeps the journal too, for a request that never left.
  // A window that only shows the ledger has nothing of its own to keep.
  addEventListener('pagehide', function () {
    commitField();
    if (!editing) return;
    // What the window was told to keep for the next window is kept, with every change since.
    if (gone) return;
    const j = dataUnsaved() ? journal() : null;
    // A closing page has little time: the text of a ledger that cannot be small is not made.
    const body = j && !sending && D.members.length + D.entries.length < KEEP_BYTES / 80 ? JSON.stringify(D) : '';
    const small = !!body && body.length <= KEEP_BYTES && new Blob([body]).size <= KEEP_BYTES;
    if (j && !small) draft.journal = j;
    // One on its way without keep-alive dies with the page: the same draft goes again with it.
    if (draftT || draftFailed || draftSending || (j && !small)) sendDraft(true);
    if (dataUnsaved() && !sending) {
      if (small) send(body);
      else send();
    }
    if (j) keepLive();
  });

  // The host has gone (the program was closed, or ended while the window was minimised): the
  // window says so and keeps what it had not saved for the next window.
  // Each change made since is kept again, under the same id: one journal for the whole time.
  let gone = false;
  function hostGone() {
    gone = true;
    clearTimeout(saveT);
    saveT = 0;
    const j = ready && editing && acked ? C.journal(acked, D, LIVE_ID) : null;
    letGo();
    (j ? keep(j, 'gone') : Promise.resolve(false)).then(function (kept) {
      $('goneText').textContent =
        (j
          ? kept
            ? 'מה שעוד לא נשמר שמור בצד, והתוכנה תציע להחזיר אותו כשתפתחו אותה שוב. '
            : 'לא הצלחנו לשמור בצד את מה שעוד לא נשמר. '
          : 'כל מה שעשיתם נשמר. ') + 'פתחו את התוכנה שוב, ואפשר לסגור את החלון הזה.';
      Base.open('goneDlg');
    });
  }

  // A fault in the middle of an action says so, rather than leave it looking done.
  function fault() {
    Base.busy('');
    Base.toast('משהו לא הצליח, והפעולה לא נעשתה עד הסוף. נסו שוב.', null, true);
  }
  addEventListener('error', fault);
  addEventListener('unhandledrejection', fault);

  function notRead() {
    Base.toast('השינוי לא נשמר, כי הנתונים השמורים עוד לא נטענו.', [{ label: '🔄 לנסות שוב', run: start }], true);
  }

  // Settings: every keystroke goes into the document; nothing on screen depends on them.

  let TEXTS = { sName: ['name', 80], sPhone: ['phone', 30], sAddr: ['addr', 120] };

  function openSettings() {
    const s = D.settings;
    $('sName').value = s.name;
    $('sPhone').value = s.phone;
    $('sAddr').value = s.addr;
    $('sDues').value = s.dues ? String(s.dues) : '';
    amtField($('sDues'));
    $('sMsg').value = s.msg;
    $('sOrd').value = s.nameOrder;
    $('sLnkOut').hidden = true;
    Base.open('setDlg');
  }

  function setField(e) {
    const el = e.target;
    const s = D.settings;
    if (TEXTS[el.id]) s[TEXTS[el.id][0]] = C.clean(el.value, TEXTS[el.id][1]);
    else if (el.id === 'sDues') {
      const dues = duesField(el);
      if (dues === null) return;
      s.dues = dues;
    }
    // Emptied, the reminder has its usual text again at once.
    else if (el.id === 'sMsg') s.msg = el.value.trim() ? C.cut(el.value, 600) : C.blank().settings.msg;
    // Which word is the surname: the sort by name follows it.
    else if (el.id === 'sOrd') s.nameOrder = el.value === 'last' ? 'last' : 'first';
    else return;
    if (el.id === 'sName') drawShul();
    save();
    if (el.id === 'sOrd') draw();
  }

  // A shortcut to the program on the desktop (and, on Windows, in the Start menu). The host says
  // where each one is, or once, for a program run from a temporary folder, that it had better be
  // copied to a folder of its own first: pressing again makes the shortcut all the same.
  function makeShortcut() {
    const out = $('sLnkOut');
    // One line per [text, path]; a path reads left to right inside the Hebrew line.
    const show = function (lines, bad) {
      out.textContent = '';
      lines.forEach(function (l) {
        const row = document.createElement('div');
        row.textContent = l[0];
        if (l[1]) {
          const p = document.createElement('bdi');
          p.dir = 'ltr';
          p.textContent = l[1];
          row.appendChild(p);
        }
        out.appendChild(row);
      });
      out.classList.toggle('bad', !!bad);
      out.hidden = false;
    };
    Base.api('/api/shortcut', {}).then(
      function (r) {
        if (r.warn) return show([[r.warn]], true);
        const lines = (r.places || []).map(function (p) {
          return [p.made ? '✅ נוצר קיצור דרך: ' : '✅ קיצור הדרך כבר נמצא ב: ', p.path];
        });
        if (r.missed) lines.push(['במקום אחד לא הצלחנו: ', r.missed]);
        show(lines, false);
      },
      function (e) {
        show([[e && e.message ? e.message : String(e)]], true);
      },
    );
  }

  // Backup files

  function saveBackup() {
    Base.api('/api/backupfile', { name: 'גיבוי __TITLE__', data: D }).then(function (r) {
      savedIn('קובץ הגיבוי נשמר בתיקייה', r);
    }, err);
  }

  function pickBackup() {
    // Cleared, so that choosing the same file again still counts as a choice.
    $('bkFile').value = '';
    $('bkFile').click();
  }

  function readBackup() {
    const f = this.files && this.files[0];
    if (!f) return;
    const rd = new FileReader();
    rd.onload = function () {
      const when = 'קובץ הגיבוי "' + f.name + '" מ-' + shownTime(f.lastModified);
      restoreText(rd.result, when, 'ב' + when);
    };
    rd.onerror = function () {
      Base.toast(NOT_BACKUP, null, true);
    };
    rd.readAsText(f, 'utf-8');
  }

  // The sample replaces the document, so it is offered only to a ledger with nothing in it.
  function offerSample() {
    if (!ready || !editing || D.members.length || D.entries.length) return;
    // The two ways to begin; the empty ledger is the one most begin with.
    Base.ask(
      'איך מתחילים?',
      'אפשר להתחיל בפנקס ריק, או לראות קודם את התוכנה עם מתפללים, נדרים ותשלומים לדוגמה ולמחוק אותם אחר כך.',
      '📒 פנקס ריק',
      null,
      {
        label: '🧪 עם דוגמה',
        run: function () {
          D = C.sample();
          save(true);
          draw();
        },
      },
      { cancel: false },
    );
  }

