  // The journal (Core.journal): what the window has changed since the host last acknowledged a
  // save, small whatever the ledger's size. A closing window cannot send a large ledger (a request
  // that outlives its page carries 64 KiB at most, and the save worker dies with it), but it can
  // send the records it changed; the next start lays them over the stored ledger and saves. It is
  // also what a window whose host has gone keeps for the next window.

  let acked = null; // Core.mark of the document as of the last acknowledged save
  let KEPT = 'sorvel.kept'; // the origin's own storage: journals left by windows before this one

  function journal() {
    return acked ? C.journal(acked, D) : null;
  }

  // Journals in the origin's own storage: a list of { why: 'closed' or 'gone', journal }. Failures of the
  // storage (full, turned off) leave only the journal sent to the draft.
  function keptJournals() {
    try {
      const v = JSON.parse(localStorage.getItem(KEPT) || '[]');
      return Array.isArray(v) ? v : [];
    } catch (e) {
      return [];
    }
  }

  function setKept(list) {
    try {
      if (list.length) localStorage.setItem(KEPT, JSON.stringify(list));
      else localStorage.removeItem(KEPT);
      return true;
    } catch (e) {
      return false;
    }
  }

  function keep(j, why) {
    const list = keptJournals().filter(function (k) {
      return k.journal && k.journal.id !== j.id;
    });
    list.push({ why: why, journal: j });
    return setKept(list);
  }

  function forget(ids) {
    setKept(keptJournals().filter(function (k) {
      return !(k.journal && ids.indexOf(k.journal.id) >= 0);
    }));
  }

  // At the start, once the stored ledger is read: the journals that closing windows left are laid
  // over it and saved, when the stored ledger is still the one they were made against. One that
  // the stored ledger already holds (the closing save got through after all) is only cleared; one
  // made against another ledger (a window left open saved since) is offered, as laying it could
  // undo what was saved after it. The save goes out at once, and the draft then goes without the
  // journal it came with: until the save is in, each draft carries this window's own journal of
  // what it laid (draftBody), so that neither a draft landing last nor the window closing meanwhile
  // loses it.
  let laidOne = false; // a journal was laid: the ledger is saved once the draft is back
  let journalLeft = false; // the draft came with a journal, cleared once the draft is back
  function layJournals(st) {
    acked = C.mark(D);
    const d = st && st.draft;
    const left = d && typeof d === 'object' && d.journal && typeof d.journal === 'object' ? d.journal : null;
    journalLeft = !!left;
    const found = [];
    const offered = [];
    if (left) found.push(left);
    keptJournals().forEach(function (k) {
      const j = k && k.journal;
      if (!j || typeof j !== 'object' || found.some(function (c) { return c.id === j.id; })) return;
      if (k.why === 'gone') offered.push(j);
      else found.push(j);
    });
    if (!found.length && !offered.length) return;
    let now = JSON.stringify(D);
    const base = C.sign(acked);
    let laid = false;
    const ask = [];
    found.concat(offered).forEach(function (j, i) {
      const next = C.lay(D, j);
      const text = JSON.stringify(next);
      if (text === now) return;
      if (i >= found.length || j.base !== base) {
        ask.push(j);
        return;
      }
      D = next;
      now = text;
      laid = true;
    });
    forget(found.concat(offered).map(function (j) { return j.id; }));
    ask.forEach(function (j) {
      keep(j, 'gone');
    });
    laidOne = laid;
    if (laid) Base.toast('✓ השינויים מרגע סגירת החלון נשמרו.');
    if (ask.length) offerKept(ask);
  }

  // After the pieces took their parts of the draft back: the ledger the journals were laid over is
  // saved, and the draft goes without the journal it came with.
  function clearJournal() {
    if (laidOne) save(true);
    laidOne = false;
    if (!journalLeft) return;
    journalLeft = false;
    delete draft.journal;
    sendDraft();
  }

  // Journals of windows whose host had gone are offered, not laid: the user was told they would
  // be; and so are those made against another ledger. Giving them up is the destructive choice, so
  // it is the red one. Until the user chooses, they stay kept.
  function offerKept(list) {
    const n = list.reduce(function (s, j) {
      return s + C.journalSize(j);
    }, 0);
    const ids = list.map(function (j) {
      return j.id;
    });
    Base.ask(
      'להחזיר את מה שלא נשמר?',
      'בחלון קודם של התוכנה ' +
        (n === 1 ? 'היה שינוי אחד שלא נשמר. להחזיר אותו לפנקס?' : 'היו ' + n + ' שינויים שלא נשמרו. להחזיר אותם לפנקס?'),
      '🗑️ לוותר עליהם',
      function () {
        forget(ids);
      },
      {
        label: '↩️ להחזיר',
        run: function () {
          list.forEach(function (j) {
            D = C.lay(D, j);
          });
          forget(ids);
          save(true);
          draw();
          Base.toast('✓ השינויים הוחזרו לפנקס.');
        },
      },
    );
  }
