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

  // Journals in the origin's own storage: a list of { id, iv, box }, each box a journal with why it
  // was kept ('closed' or 'gone'), sealed. Whatever serves on this port once the program has gone
  // reads this origin's storage, and must learn nothing of the ledger: so the box is sealed
  // (AES-GCM, the id as its additional data, so that no box passes under another's id) with a key
  // that only the host gives its own windows, in their page, and keeps in its own folder. The next
  // window of the program opens them. Failures of the storage (full, turned off) or of the
  // sealing leave only the journal sent to the draft. An older version kept { why, journal } as
  // they are: those are read only while the key is new, so one planted since is never taken.
  let KEPT_KEY = '__KEPTKEY__';
  let KEPT_PLAIN = '__KEPTNEW__' === '1';
  let keptKey = null; // the CryptoKey, once imported
  function sealKey() {
    if (!keptKey) {
      keptKey = Promise.resolve().then(function () {
        if (!/^[0-9a-f]{64}$/.test(KEPT_KEY)) throw new Error('no key');
        const raw = new Uint8Array(32);
        for (let i = 0; i < 32; i++) raw[i] = parseInt(KEPT_KEY.substr(2 * i, 2), 16);
        return crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
      });
    }
    return keptKey;
  }

  function toB64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  function fromB64(text) {
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  // Resolves with the stored item of journal j kept for why; text: the sealed JSON, already made.
  function seal(j, why, text) {
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const plain = new TextEncoder().encode(text || JSON.stringify({ why: why, journal: j }));
    return sealKey()
      .then(function (key) {
        return crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv, additionalData: new TextEncoder().encode(j.id) }, key, plain);
      })
      .then(function (box) {
        return { id: j.id, iv: toB64(iv), box: toB64(new Uint8Array(box)) };
      });
  }

  function isSealed(k) {
    return !!k && typeof k.id === 'string' && typeof k.iv === 'string' && typeof k.box === 'string';
  }

  function keptId(k) {
    return isSealed(k) ? k.id : k && k.journal && typeof k.journal === 'object' ? k.journal.id : undefined;
  }

  function storedKept() {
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

  // The boxes this window has opened ({ why, journal } by box), and those the key cannot open.
  const opened = new Map();
  const unopened = new Set();

  // Opens what the storage holds now; resolves once done, whatever could be opened.
  function openKept() {
    const boxes = storedKept().filter(function (k) {
      return isSealed(k) && !opened.has(k.box) && !unopened.has(k.box);
    });
    if (!boxes.length) return Promise.resolve();
    return sealKey().then(
      function (key) {
        return Promise.all(
          boxes.map(function (k) {
            return Promise.resolve()
              .then(function () {
                return crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromB64(k.iv), additionalData: new TextEncoder().encode(k.id) }, key, fromB64(k.box));
              })
              .then(function (plain) {
                const v = JSON.parse(new TextDecoder().decode(plain));
                if (!v || !v.journal || v.journal.id !== k.id) throw new Error('not this one');
                opened.set(k.box, { why: v.why, journal: v.journal });
              })
              .catch(function () {
                unopened.add(k.box);
              });
          }),
        );
      },
      function () {},
    );
  }

  // The kept journals this window can read, as { why, journal }; what it cannot read never will
  // be, and goes.
  function keptJournals() {
    const list = storedKept();
    const dead = list.filter(function (k) {
      return isSealed(k) ? unopened.has(k.box) : !KEPT_PLAIN;
    });
    if (dead.length) setKept(list.filter(function (k) {
      return dead.indexOf(k) < 0;
    }));
    const out = [];
    list.forEach(function (k) {
      if (isSealed(k)) {
        if (opened.has(k.box)) out.push(opened.get(k.box));
      } else if (KEPT_PLAIN && k && k.journal) {
        out.push(k);
      }
    });
    return out;
  }

  function putKept(item) {
    return setKept(storedKept().filter(function (k) {
      return keptId(k) !== item.id;
    }).concat([item]));
  }

  // Keeps journal j, sealed, in place of any kept under its id; resolves with whether it could.
  function keep(j, why) {
    return seal(j, why).then(putKept, function () {
      return false;
    });
  }

  function forget(ids) {
    setKept(storedKept().filter(function (k) {
      return ids.indexOf(keptId(k)) < 0;
    }));
  }

  // A closing page has no time to seal: the window keeps its journal sealed ahead, made again
  // after each change, and the closing page stores that one. One made a moment before the last
  // change still holds everything before it, and the draft carries the rest.
  const LIVE_ID = Array.from(crypto.getRandomValues(new Uint8Array(8)), function (b) {
    return b.toString(16).padStart(2, '0');
  }).join('');
  let KEPT_MAX = 3000000; // characters of a journal's text
  let live = null; // { item, text } of this window's journal, sealed
  let sealing = false;
  let sealAgain = false;
  function sealLive() {
    if (sealing) {
      sealAgain = true;
      return;
    }
    const j = acked && dataUnsaved() && !gone ? C.journal(acked, D, LIVE_ID) : null;
    if (!j) {
      live = null;
      return;
    }
    const text = JSON.stringify({ why: 'closed', journal: j });
    if (live && live.text === text) return;
    // The origin's storage takes a few megabytes: a larger journal (a backup restored, say) goes
    // with the draft alone, and is not sealed again at every change.
    if (text.length > KEPT_MAX) {
      live = null;
      return;
    }
    sealing = true;
    seal(j, 'closed', text)
      .then(
        function (item) {
          live = { item: item, text: text };
        },
        function () {},
      )
      .then(function () {
        sealing = false;
        if (sealAgain) {
          sealAgain = false;
          sealLive();
        }
      });
  }

  // At the close: stores the journal sealed ahead, when there is one.
  function keepLive() {
    return !!live && putKept(live.item);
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
    // Those asked about stay where they are until kept again, sealed, as the host's gone.
    forget(found.concat(offered).filter(function (j) { return ask.indexOf(j) < 0; }).map(function (j) { return j.id; }));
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
