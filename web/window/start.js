  // Start: read the stored ledger, then wire the header, the dialogs and the tabs.

  function start() {
    unread = false;
    Base.start(ABOUT, { firstRunDone: offerSample }).then(
      function (st) {
        D = C.normalize(st ? st.data : null);
        ready = true;
        draw();
      },
      function (e) {
        unread = true;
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
