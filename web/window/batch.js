  // Batch sheet: its rows, their names and amounts, and recording them all at once.
  // The sheet's rows live in the page only: they outlast redraws and tab changes, not a reload.

  // The names the rows offer, thousands of them: the list is rebuilt only when a congregant changed.
  var namesChanged = C.changes();
  function drawNames() {
    if (!namesChanged(D.members)) return;
    var h = '';
    for (var i = 0; i < D.members.length; i++) {
      var m = D.members[i];
      if (!m.arch) h += '<option value="' + esc(m.name) + '">';
    }
    $('mList').innerHTML = h;
  }

  var NEW_NAME = 'מתפלל חדש, יתווסף לרשימה';
  var ROW =
    '<span class="i"></span>' +
    '<input type="text" class="bN" maxlength="60" list="mList" aria-label="מתפלל" autocomplete="off">' +
    '<input type="text" class="bA" inputmode="decimal" dir="ltr" aria-label="סכום" autocomplete="off">' +
    '<input type="text" class="bD" maxlength="60" aria-label="פירוט" placeholder="למשל: שלישי" autocomplete="off">' +
    '<button type="button" class="x ib bX" title="הסרה" aria-label="הסרה">✕</button>';

  function bRow() {
    var r = document.createElement('div');
    r.className = 'bt';
    r.innerHTML = ROW;
    $('bRows').appendChild(r);
    return r;
  }

  // Archived congregants count: a pledge in their name goes to them.
  function names() {
    var s = new Set();
    for (var i = 0; i < D.members.length; i++) s.add(D.members[i].name);
    return s;
  }

  function bNum() {
    var known = names();
    var rows = $('bRows').children;
    var n = 0;
    var sum = 0;
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      var nm = r.querySelector('.bN');
      var name = nm.value.trim();
      var a = amt(r.querySelector('.bA').value);
      r.querySelector('.i').textContent = String(i + 1);
      if (name && a !== 0) {
        n++;
        sum = C.r2(sum + a);
      }
      // Only an exact match is known: two blanks inside still show red, though recording cleans them.
      var fresh = !!name && !known.has(name);
      nm.classList.toggle('bad', fresh);
      if (fresh) nm.title = NEW_NAME;
      else nm.removeAttribute('title');
    }
    $('bSum').textContent = n ? n + ' נדרים · סה״כ ' + money(sum) : '';
  }

  function drawBatch() {
    var occ = $('bOcc');
    // Left alone while it says the same: a blank just typed at its end must survive a redraw.
    if (C.clean(occ.value, 80) !== D.settings.occ) occ.value = D.settings.occ;
    if (!$('bDate').value) $('bDate').value = C.today();
    if (!$('bRows').children.length) for (var i = 0; i < 5; i++) bRow();
    bNum();
  }

  // An empty row always waits at the end, so typing never has to ask for one.
  function bInput(e) {
    var t = e.target;
    if (t.value && t.closest('.bt') === $('bRows').lastElementChild) bRow();
    bNum();
  }

  function bKey(e) {
    if (e.key !== 'Enter' || e.isComposing || !(e.target instanceof HTMLInputElement)) return;
    e.preventDefault();
    var f = $('bRows').querySelectorAll('input');
    var i = Array.prototype.indexOf.call(f, e.target);
    if (i >= 0 && i + 1 < f.length) f[i + 1].focus();
  }

  function bClick(e) {
    var x = e.target instanceof Element && e.target.closest('.bX');
    if (!x) return;
    var r = x.closest('.bt');
    var next = r;
    if ($('bRows').children.length > 1) {
      next = r.nextElementSibling || r.previousElementSibling;
      r.remove();
    } else {
      r.querySelectorAll('input').forEach(function (f) {
        f.value = '';
      });
    }
    next.querySelector('.bN').focus();
    bNum();
  }

  // The rows that become pledges: a name and an amount above 0. The rest pass in silence.
  function bTaken() {
    var list = [];
    $('bRows')
      .querySelectorAll('.bt')
      .forEach(function (r) {
        var name = C.clean(r.querySelector('.bN').value, 60);
        var a = amt(r.querySelector('.bA').value);
        if (name && a > 0) list.push({ name: name, amt: a, detail: C.clean(r.querySelector('.bD').value, 60) });
      });
    return list;
  }

  function bSave() {
    var occ = C.clean($('bOcc').value, 80);
    var date = $('bDate').value;
    if (!C.okDate(date)) date = C.today();
    var rows = bTaken();
    if (!rows.length) {
      Base.toast('ממלאים לפחות שורה אחת עם שם וסכום.', null, true);
      return;
    }
    var known = names();
    var fresh = [];
    rows.forEach(function (r) {
      if (!known.has(r.name)) {
        known.add(r.name);
        fresh.push(r.name);
      }
    });
    if (!roomFor(fresh.length)) return;
    var go = function () {
      bRecord(rows, occ, date);
    };
    if (!fresh.length) return go();
    Base.ask(
      'להוסיף מתפללים חדשים?',
      'השמות האלה עוד לא ברשימה: ' + fresh.join(', ') + '. הם יתווספו. אם זו טעות כתיב, מתקנים לפני הרישום.',
      '💾 להוסיף ולרשום',
      go,
    );
  }

  function bRecord(rows, occ, date) {
    // The first congregant of a name takes its pledges; a new one is made once, on its first row.
    var by = new Map();
    D.members.forEach(function (c) {
      if (!by.has(c.name)) by.set(c.name, c);
    });
    var total = 0;
    rows.forEach(function (r) {
      var c = by.get(r.name);
      if (!c) {
        c = C.member({ name: r.name, dues: D.settings.dues });
        D.members.push(c);
        by.set(r.name, c);
      }
      var note = [occ, r.detail].filter(Boolean).join(' · ');
      D.entries.push(C.entry({ member: c.id, date: date, kind: 'neder', amt: r.amt, note: note }));
      total = C.r2(total + r.amt);
    });
    save();
    $('bRows').textContent = '';
    draw();
    $('bRows').querySelector('.bN').focus();
    Base.toast('✓ נרשמו ' + rows.length + ' נדרים, סה״כ ' + money(total) + '. תזכו למצוות!');
  }

  $('bOcc').addEventListener('input', function () {
    D.settings.occ = C.clean(this.value, 80);
    save();
  });
  // From the heading fields Enter goes on to the first name, as it does along the rows.
  [$('bOcc'), $('bDate')].forEach(function (f) {
    f.addEventListener('keydown', function (e) {
      if (e.key !== 'Enter' || e.isComposing) return;
      e.preventDefault();
      var first = $('bRows').querySelector('.bN');
      if (first) first.focus();
    });
  });
  $('bRows').addEventListener('input', bInput);
  $('bRows').addEventListener('keydown', bKey);
  $('bRows').addEventListener('click', bClick);
  $('bSave').onclick = bSave;
