  // Keeping the ledger whole: one window edits at a time, a save refused because the stored ledger
  // moved on, a ledger past the size the host takes, a stored ledger that could not be read, and
  // restoring a backup with a way back.

  // The host's words for a save made from an older revision than the stored one.
  var STALE = 'השמירה לא הצליחה: הפנקס השתנה בחלון אחר מאז שנטען כאן.';
  var LOCK = 'ledger';
  var locks = navigator.locks || null;
  // Without locks every window edits, and the host's revision alone keeps them apart.
  var editing = !locks;
  var chan = typeof BroadcastChannel === 'function' ? new BroadcastChannel(LOCK) : null;
  var claims = 0; // numbers the lock requests of this window
  var held = 0; // the request whose lock this window holds, 0 when none
  var queued = null; // aborts this window's place in the lock's queue
  var taking = false; // moving editing to this window
  var damaged = ''; // why the stored ledger could not be read ("json", "read"), '' when it was
  var warned = false; // the size warning was shown
  var whenSettled = []; // run once no save is pending or on its way

  // What a refused save or a change past the limit goes back to: records are replaced, never
  // changed in place, so copies of the lists are the document as it was.
  function snap(d) {
    var b = { order: Object.keys(d), lists: {}, other: {} };
    b.order.forEach(function (k) {
      if (Array.isArray(d[k])) b.lists[k] = d[k].slice();
      else b.other[k] = JSON.stringify(d[k]);
    });
    b.members = b.lists.members;
    b.entries = b.lists.entries;
    b.settings = b.other.settings;
    return b;
  }

  function unsnap(b) {
    var d = {};
    b.order.forEach(function (k) {
      d[k] = k in b.lists ? b.lists[k].slice() : JSON.parse(b.other[k]);
    });
    return d;
  }

  function mb(n) {
    return (n / 1048576).toLocaleString('he-IL', { maximumFractionDigits: 1 }) + ' MB';
  }

  // A file's size as people read it.
  function size(n) {
    return n < 1048576 ? Math.max(1, Math.round(n / 1024)) + ' KB' : mb(n);
  }

  function counts(d) {
    var n = d.entries.length;
    return counted(d.members.length, 'מתפלל אחד', 'מתפללים') + (n === 1 ? ' ו' : ' ו-') + counted(n, 'רישום אחד', 'רישומים');
  }

  // One window edits

  function claim(opts, then) {
    var n = ++claims;
    var got = false;
    locks
      .request(LOCK, opts, function (lock) {
        if (!lock) {
          then(false);
          return null;
        }
        got = true;
        held = n;
        then(true);
        return new Promise(function () {}); // held while the window lives, or until taken
      })
      .catch(function () {
        if (got && held === n) taken();
        else if (!got) then(false);
      });
  }

  // In line for the lock: it comes when the editing window closes.
  function wait() {
    if (queued) return;
    queued = new AbortController();
    claim({ signal: queued.signal }, function (ok) {
      queued = null;
      if (ok) takeOver();
    });
  }

  function taken() {
    held = 0;
    var was = editing;
    setEditing(false);
    wait();
    if (was) Base.toast('העבודה על הפנקס עברה לחלון אחר.');
  }

  // The window that edits, asked to give way: it takes no more changes, sends what it has, and says
  // so; the asking window then takes the lock.
  function yieldEditing() {
    if (!editing) return;
    setEditing(false);
    if (saveT || (failed && !sending)) send();
    settle(function () {
      told('yielded');
    });
  }

  function settle(run) {
    if (!sending && !saveT) run();
    else whenSettled.push(run);
  }

  function settled() {
    if (sending || saveT) return;
    var run = whenSettled;
    whenSettled = [];
    run.forEach(function (f) {
      f();
    });
  }

  function told(t) {
    if (chan) chan.postMessage({ t: t });
  }

  // Moves editing here: the editing window saves what it has, then this one takes the lock and
  // loads the latest document.
  function take() {
    if (taking || editing) return;
    taking = true;
    Base.busy('מעבירים את העבודה לחלון הזה...');
    var done = false;
    var go = function () {
      if (done) return;
      done = true;
      if (queued) {
        queued.abort();
        queued = null;
      }
      claim({ steal: true }, function (ok) {
        if (ok) takeOver();
        else {
          taking = false;
          Base.busy('');
        }
      });
    };
    gotYielded = go;
    told('yield');
    setTimeout(go, 3000);
  }
  var gotYielded = null;

  function takeOver() {
    taking = true;
    Base.busy('טוענים את הפנקס המעודכן...');
    Base.api('/api/state').then(
      function (st) {
        taking = false;
        Base.busy('');
        setEditing(true);
        takeState(st);
        Base.toast('✓ עכשיו עובדים על הפנקס בחלון הזה.');
      },
      function (e) {
        taking = false;
        Base.busy('');
        Base.toast(e.message, [{ label: '🔄 לנסות שוב', run: takeOver }], true);
      },
    );
  }

  // The window that only shows the ledger follows the saves of the one that edits.
  var refreshT = 0;
  function refresh() {
    clearTimeout(refreshT);
    refreshT = setTimeout(function () {
      if (editing || taking) return;
      Base.api('/api/state').then(function (st) {
        if (!editing && !taking) takeState(st);
      }, function () {});
    }, 1000);
  }

  if (chan) {
    chan.onmessage = function (m) {
      var t = m.data && m.data.t;
      if (t === 'yield') yieldEditing();
      else if (t === 'yielded' && gotYielded) gotYielded();
      else if (t === 'saved' && !editing) refresh();
    };
  }

  function setEditing(on) {
    editing = on;
    ui();
  }

  // What the window lets the user do: everything, or, while another window edits or the stored
  // ledger is unread, only look, under a bar that says why and what to do.
  function ui() {
    var other = !editing;
    var shut = other || !!damaged || !ready;
    $('keepBar').hidden = !(other || damaged);
    $('keepText').textContent = other
      ? 'הפנקס פתוח בחלון אחר'
      : 'לא הצלחנו לקרוא את הפנקס השמור. עד שתבחרו מה לעשות, לא נשמר כלום.';
    $('keepBtn').textContent = other ? '✍️ לעבוד בחלון הזה' : '🛟 מה עושים?';
    document.querySelectorAll('main.wrap, #addM, #impBtn, #setBtn, #bkBtn').forEach(function (el) {
      el.inert = shut;
    });
  }

  // The stored ledger as "/api/state" hands it over. False when it could not be read.
  function takeState(st) {
    if (st && st.limit > 0) LIMIT = st.limit;
    REV = st && typeof st.rev === 'string' ? st.rev : '';
    damaged = st && st.dataError ? String(st.dataError) : '';
    loaded(true);
    if (damaged) {
      ready = false;
      D = C.blank();
      BASE = null;
      ui();
      draw();
      if (editing) showDamaged();
      return false;
    }
    D = C.normalize(st ? st.data : null);
    BASE = snap(D);
    ready = true;
    ui();
    draw();
    warnSize(measure(true).size);
    return true;
  }

  // A save refused: the stored ledger moved on since this window read it. The window takes the
  // latest and says what of its own it could not keep.
  function refused() {
    var mine = D;
    var base = BASE;
    Base.busy('הפנקס השתנה בחלון אחר. טוענים את המעודכן...');
    Base.api('/api/state').then(
      function (st) {
        Base.busy('');
        if (!takeState(st)) return;
        if (C.byId(D.members, mine.cur)) D.cur = mine.cur;
        // A receipt number given here may be on paper already: it is never given again.
        if (mine.settings.rec > D.settings.rec) {
          D.settings.rec = mine.settings.rec;
          save(true);
        }
        draw();
        var lost = lostChanges(base, mine);
        if (lost.length) {
          Base.ask(
            'השינויים האלה לא נשמרו',
            'הפנקס השתנה בחלון אחר, ולכן נטען כאן מחדש. מה שעשיתם כאן ולא נשמר: ' + lost.join('; ') + '. אפשר לרשום אותם שוב.',
            'הבנתי',
            null,
            null,
            { cancel: false },
          );
        } else {
          Base.toast('הפנקס השתנה בחלון אחר, ולכן נטען כאן מחדש.');
        }
        settled();
      },
      function (e) {
        Base.busy('');
        failed = true;
        Base.toast(e.message, [{ label: '🔄 לנסות שוב', run: refused }], true);
      },
    );
  }

  // The user's changes between base and mine, in words.
  function lostChanges(base, mine) {
    if (!base) return [];
    var out = [];
    var names = new Map();
    base.members.concat(mine.members).forEach(function (m) {
      names.set(m.id, m.name);
    });
    var line = function (e) {
      return C.KINDS[e.kind][1] + ' ' + money(e.amt) + ' ל' + (names.get(e.member) || 'מתפלל') + (e.rec ? ' (אישור ' + e.rec + ')' : '');
    };
    var diff = function (was, now, said) {
      var kept = new Set(was);
      var before = new Map();
      was.forEach(function (r) {
        before.set(r.id, r);
      });
      var ids = new Set();
      now.forEach(function (r) {
        ids.add(r.id);
        if (kept.has(r)) return;
        out.push((before.has(r.id) ? said.changed : said.added) + said.what(r));
      });
      was.forEach(function (r) {
        if (!ids.has(r.id)) out.push('מחיקת ' + said.what(r));
      });
    };
    diff(base.members, mine.members, {
      added: 'מתפלל חדש: ',
      changed: 'פרטי ',
      what: function (m) {
        return m.name;
      },
    });
    diff(base.entries, mine.entries, { added: '', changed: 'שינוי ב', what: line });
    var plain = function (json) {
      var s = JSON.parse(json);
      delete s.rec;
      return JSON.stringify(s);
    };
    if (plain(base.settings) !== plain(JSON.stringify(mine.settings))) out.push('ההגדרות');
    Object.keys(base.lists).forEach(function (k) {
      if (k === 'members' || k === 'entries') return;
      var was = base.lists[k];
      var now = mine[k] || [];
      var same = was.length === now.length && was.every(function (r, i) {
        return r === now[i];
      });
      if (!same) out.push(k === 'yz' ? 'רשימת היארצייטים' : 'שינויים נוספים');
    });
    if (out.length > 8) out = out.slice(0, 8).concat('ועוד ' + (out.length - 8));
    return out;
  }

  // The size the host takes

  function warnSize(size) {
    if (size <= LIMIT * 0.8) {
      warned = false;
      return;
    }
    if (warned) return;
    warned = true;
    Base.toast(
      'הפנקס גדול: ' + mb(size) + ' מתוך ' + mb(LIMIT) + ' שאפשר לשמור. כשיתמלא, לא יהיה אפשר להוסיף בו. כדאי לשמור קובץ גיבוי (🛟 גיבוי) ולמחוק רישומים ישנים שכבר לא צריך.',
      null,
      true,
    );
  }

  // A change that would make the ledger too large to save is taken back.
  function tooBig(size) {
    var was = D;
    again = false;
    D = unsnap(BASE);
    if (was.settings.rec > D.settings.rec) D.settings.rec = was.settings.rec;
    if (C.byId(D.members, was.cur)) D.cur = was.cur;
    draw();
    Base.ask(
      'השינוי לא נשמר: הפנקס מלא',
      'עם השינוי האחרון הפנקס היה מגיע ל-' + mb(size) + ', יותר מ-' + mb(LIMIT) + ' שאפשר לשמור, ולכן הוא בוטל. כדי לפנות מקום, שמרו קובץ גיבוי (🛟 גיבוי) ואז מחקו מתפללים או רישומים ישנים שכבר לא צריך.',
      'הבנתי',
      null,
      null,
      { cancel: false },
    );
  }

  // A stored ledger that could not be read

  function showDamaged() {
    $('lostWhy').textContent =
      damaged === 'read'
        ? 'אי אפשר לפתוח את הקובץ של הפנקס (ייתכן שאין הרשאה לקרוא אותו).'
        : 'הקובץ של הפנקס פגום: הוא לא נראה כמו פנקס שלם (ייתכן שנקטע באמצע).';
    Base.open('lostDlg');
    listBackups($('lostList'));
  }

  function newLedger() {
    Base.ask(
      'להתחיל פנקס חדש וריק?',
      'כל המתפללים והרישומים של הפנקס שלא נקרא לא יופיעו בו. הקובץ שלא נקרא לא יימחק: הוא יישמר בצד, בתיקיית הנתונים של התוכנה.',
      '🆕 פנקס חדש',
      function () {
        D = C.blank();
        BASE = snap(D);
        damaged = '';
        ready = true;
        Base.close('lostDlg');
        ui();
        save(true);
        draw();
      },
      null,
      { danger: true },
    );
  }

  // The dated backups, newest first, each with its size and counts and a way back to it.
  var listing = 0;
  function listBackups(box) {
    var n = ++listing;
    box.textContent = 'טוענים את הגיבויים היומיים...';
    Base.api('/api/backups').then(
      function (list) {
        if (n !== listing) return;
        if (!list.length) {
          box.textContent = 'עוד אין גיבויים יומיים.';
          return;
        }
        box.innerHTML = list
          .map(function (b) {
            return (
              '<div class="bkrow"><b>📅 ' + esc(C.dShow(b.day)) + '</b><span class="sm"><bdi dir="ltr">' + esc(size(b.size)) + '</bdi>' +
              ' · <span data-n="' + esc(b.day) + '">…</span></span><button type="button" class="btn sbtn" data-day="' +
              esc(b.day) + '">↩️ שחזור</button></div>'
            );
          })
          .join('');
        // Counts one backup at a time, while the list is up.
        var i = 0;
        var next = function () {
          if (n !== listing || i >= list.length || box.closest('.overlay').hidden) return;
          var day = list[i++].day;
          Base.api('/api/backupread', { day: day }).then(
            function (v) {
              var el = box.querySelector('[data-n="' + day + '"]');
              if (el) el.textContent = counts(C.normalize(v));
              next();
            },
            function () {
              var el = box.querySelector('[data-n="' + day + '"]');
              if (el) el.textContent = 'לא נקרא';
              next();
            },
          );
        };
        next();
      },
      function (e) {
        if (n === listing) box.textContent = e.message;
      },
    );
  }

  function pickDay(e) {
    var b = e.target.closest('button[data-day]');
    if (!b) return;
    var day = b.getAttribute('data-day');
    Base.api('/api/backupread', { day: day }).then(function (v) {
      restoreDoc(v, 'הגיבוי היומי מ-' + C.dShow(day), 'בגיבוי היומי מ-' + C.dShow(day));
    }, err);
  }

  // Restoring

  function two(n) {
    return n < 10 ? '0' + n : String(n);
  }

  function stamp(t) {
    var d = new Date(t);
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + two(d.getHours()) + '-' + two(d.getMinutes()) + '-' + two(d.getSeconds());
  }

  function shownTime(t) {
    var d = new Date(t);
    var key = d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
    return C.dShow(key) + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
  }

  function restoreText(text, when, at) {
    var v;
    try {
      v = JSON.parse(text);
    } catch (e) {
      Base.toast(NOT_BACKUP, null, true);
      return;
    }
    restoreDoc(v, when, at);
  }

  // The current ledger is kept as a backup file first; afterwards a message offers the way back.
  // when names the backup ("הגיבוי היומי מ-..."), at says "in it" ("בגיבוי היומי מ-...").
  function restoreDoc(v, when, at) {
    var d = C.normalize(v);
    Base.ask(
      'לחזור לגיבוי?',
      at + ': ' + counts(d) + '.' +
        (ready
          ? ' עכשיו בפנקס: ' + counts(D) + '. מה שיש עכשיו יוחלף, ולפני כן יישמר כקובץ גיבוי.'
          : ' הוא יבוא במקום הפנקס שלא נקרא, והקובץ שלא נקרא יישמר בצד.'),
      '📥 שחזור',
      function () {
        if (!ready) {
          put(d, when, null);
          return;
        }
        var now = D;
        Base.busy('שומרים עותק של הפנקס הנוכחי...');
        Base.api('/api/backupfile', { name: 'גיבוי __TITLE__ לפני שחזור ' + stamp(Date.now()), data: now, quiet: true }).then(
          function (r) {
            Base.busy('');
            put(d, when, { doc: now, path: String(r.path || '') });
          },
          function (e) {
            Base.busy('');
            Base.toast('השחזור לא נעשה, כי לא הצלחנו לשמור קודם עותק של הפנקס הנוכחי: ' + e.message, null, true);
          },
        );
      },
      null,
      { danger: true },
    );
  }

  function put(d, when, prev) {
    // A receipt number once given is never given again: the counter is the larger of the two.
    if (prev && prev.doc.settings.rec > d.settings.rec) d.settings.rec = prev.doc.settings.rec;
    D = d;
    if (!ready) {
      BASE = snap(C.blank());
      damaged = '';
      ready = true;
      ui();
    }
    Base.close('lostDlg');
    Base.close('bkDlg');
    save(true);
    draw();
    var file = prev ? prev.path.split(/[\\/]/).pop() : '';
    Base.toast(
      '✓ שוחזר ' + when + ': ' + counts(d) + '.' + (prev ? ' מה שהיה קודם נשמר בקובץ "\u2068' + file + '\u2069".' : ''),
      prev
        ? [
            {
              label: '↩️ ביטול השחזור',
              run: function () {
                undoRestore(prev.doc);
              },
            },
          ]
        : null,
    );
  }

  function undoRestore(doc) {
    if (D.settings.rec > doc.settings.rec) doc.settings.rec = D.settings.rec;
    D = doc;
    save(true);
    draw();
    Base.toast('✓ השחזור בוטל: הפנקס חזר להיות כמו שהיה לפניו (' + counts(D) + ').');
  }

  $('keepBtn').onclick = function () {
    if (!editing) take();
    else if (damaged) showDamaged();
  };
  $('lostOpen').onclick = pickBackup;
  $('lostNew').onclick = newLedger;
  $('lostList').onclick = pickDay;
  $('bkList').onclick = pickDay;

  if (locks) {
    claim({ ifAvailable: true }, function (ok) {
      setEditing(ok);
      if (ok && damaged) showDamaged();
      if (!ok) wait();
    });
  }
