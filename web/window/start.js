  // Start: read the stored ledger, then wire the header, the dialogs and the tabs.

  // The controls take changes once the stored ledger is in; until then a line says it is coming,
  // or, when it could not be had, that it is not there.
  function loaded(ok) {
    $('loading').hidden = ok;
    $('loading').textContent = ok ? '' : 'הפנקס לא נטען, ולכן אי אפשר לשנות בו דבר עכשיו.';
    ['addM', 'impBtn', 'setBtn', 'bkBtn'].forEach(function (id) {
      $(id).inert = !ok;
    });
    document.querySelector('main').inert = !ok;
  }

  function start() {
    $('loading').hidden = false;
    $('loading').textContent = 'טוענים את הפנקס…';
    unread = false;
    Base.start(ABOUT, { firstRunDone: offerSample }).then(
      function (st) {
        D = C.normalize(st ? st.data : null);
        ready = true;
        loaded(true);
        draw();
        if (draftBack(st ? st.draft : null)) draw();
      },
      function (e) {
        unread = true;
        loaded(false);
        Base.busy('');
        Base.toast(e && e.message ? e.message : String(e), [{ label: '🔄 לנסות שוב', run: start }], true);
      },
    );
  }

  $('addM').onclick = addMember;
  $('setBtn').onclick = openSettings;
  $('setDlg').addEventListener('input', setField);
  $('bkBtn').onclick = function () {
    Base.open('bkDlg');
  };
  $('bkSave').onclick = saveBackup;
  $('bkOpen').onclick = pickBackup;
  $('bkFile').onchange = readBackup;
  $('updTop').onclick = function () {
    Base.showAbout(false);
    $('updBtn').click();
  };
  $('aboutBtn').onclick = function () {
    Base.showAbout(false);
  };
  document.querySelectorAll('input[name="tab"]').forEach(function (r) {
    r.onchange = function () {
      tab(r.value);
    };
  });

  edLists();
  draw();
  start();
