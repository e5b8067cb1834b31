// The household: on the card with its dialog, the card's honours, the household's statement;
// on the reports tab the coming family dates with their greeting and who has not been called up;
// the honours and the Hebrew name in the settings.

import { on } from './events.js';
import { D, FIGS } from './state.js';
import {
  $,
  C,
  NAME_CMP,
  curMember,
  draw,
  drawHtml,
  err,
  esc,
  money,
  pdf,
  prn,
  putMember,
  rval,
  setR,
  tab,
} from './shell.js';
import { save } from './saving.js';

let hOpen = null; // the household member in the dialog: its id, '' for a new one, null for the congregant
const ROLE_ORDER = ['spouse', 'child', 'parent', 'other'];

function houseOf(c) {
  return c.house || [];
}

// "בן 12", "בת 47": the age by the Hebrew calendar on day k.
function ageOn(p, k) {
  const b = C.hParts(p.bornH);
  const h = C.hebrew(k);
  if (!b || !h) return '';
  let age = h.y - b.y;
  if (C.hKey(h.y, b.m, b.d) > k) age--;
  return age >= 0 ? (p.sex === 'f' ? 'בת ' : 'בן ') + age : '';
}

// The bar or bat mitzvah line, while it is ahead or within the year past.
function mitzvahLine(p) {
  const m = C.mitzvah(p, D.settings.il);
  if (!m) return '';
  const today = C.today();
  if (m.date < C.addDays(today, -365)) return '';
  return (
    '<span class="mz">' +
    (p.sex === 'f' ? '🎉 בת מצווה: ' : '🎉 בר מצווה: ') +
    C.hDate(m.date) +
    ' (' +
    C.dShow(m.date) +
    ')' +
    (m.name ? ' · שבת ' + esc(m.name) + ', ' + C.dShow(m.sat) : '') +
    '</span>'
  );
}

function personLine(c, p, self) {
  const title = self
    ? esc(c.name) + ' <span class="sm">(המתפלל)</span>'
    : '<b>' +
      esc(p.first || C.ROLES[p.role]) +
      '</b> <span class="sm">' +
      esc(C.kinWord(c, p) || C.ROLES[p.role]) +
      '</span>';
  const payer = !self && p.pays ? C.byId(D.members, p.pays) : null;
  const born = p.bornH
    ? '<span class="sm">נולד/ה ' +
      C.hShow(p.bornH) +
      ' (' +
      C.dShow(p.born) +
      ')' +
      (ageOn(p, C.today()) ? ', ' + ageOn(p, C.today()) : '') +
      '</span>'
    : '';
  return (
    '<li>' +
    (self ? '<b>' + title + '</b>' : title) +
    (p.heb
      ? '<span>' + esc(p.heb) + '</span>'
      : self
        ? '<span class="sm">בלי שם עברי</span>'
        : '') +
    born +
    mitzvahLine(p) +
    (payer
      ? '<span class="sm">חשבון משלו: <button type="button" class="lnk" data-hc="' +
        esc(payer.id) +
        '">' +
        esc(payer.name) +
        '</button></span>'
      : '') +
    (!self && p.note ? '<span class="sm">' + esc(p.note) + '</span>' : '') +
    '<span class="acts"><button type="button" class="x ib" data-he="' +
    (self ? '' : esc(p.id)) +
    '" title="עריכה" aria-label="עריכה">✏️</button></span></li>'
  );
}

// The accounts of the household kept apart that are still in the ledger.
function takenIn(c) {
  const H = C.households(D);
  return (H.heads.get(c.id) || []).map((id) => {
    return C.byId(D.members, id);
  });
}

function honourRows(c) {
  const rows = C.honoursOf(FIGS.entriesOf(c.id), D.settings.il);
  if (!rows.length) return '<p class="sm">עוד לא נרשמו כיבודים.</p>';
  return (
    '<div class="hon"><table><thead><tr><th>תאריך</th><th>שבת או חג</th><th>כיבוד</th><th class="n">נדר</th></tr></thead><tbody>' +
    rows
      .map((r) => {
        return (
          '<tr><td>' +
          C.dShow(r.date) +
          '</td><td>' +
          esc(r.occ) +
          '</td><td>' +
          esc(r.honour) +
          '</td><td class="n">' +
          (r.amt ? money(r.amt) : '—') +
          '</td></tr>'
        );
      })
      .join('') +
    '</tbody></table></div>'
  );
}

export function drawHouse(c) {
  const box = $('cardHousehold');
  if (!box) return;
  const list = houseOf(c)
    .slice()
    .sort((a, b) => {
      return ROLE_ORDER.indexOf(a.role) - ROLE_ORDER.indexOf(b.role);
    });
  const apart = list.some((p) => {
    return p.pays && p.pays !== c.id && C.byId(D.members, p.pays);
  });
  drawHtml(
    box,
    '<div class="row"><h3>👨‍👩‍👧 משפחה</h3><button type="button" id="householdAdd" class="btn sbtn">➕ בן/בת משפחה</button>' +
      (apart
        ? '<button type="button" id="householdStatement" class="btn sbtn">🖨️ דף חשבון משפחתי</button>'
        : '') +
      '</div>' +
      '<ul class="yzl hl">' +
      personLine(c, c, true) +
      list
        .map((p) => {
          return personLine(c, p, false);
        })
        .join('') +
      '</ul>' +
      '<div class="row mt"><h3>🎖️ כיבודים</h3></div>' +
      honourRows(c),
  );
}

// The honours offered where one is written, the batch sheet's rows and the entry editor: the
// list, and the congregation's own from the settings.
let honoursHtml = '';
export function drawHonours() {
  const h = C.honourList(D.settings)
    .map((x) => {
      return '<option value="' + esc(x) + '">';
    })
    .join('');
  if (h === honoursHtml) return;
  honoursHtml = h;
  $('honourNames').innerHTML = h;
}

// The dialog

function hBy() {
  return rval('householdBy') === 'heb' ? 'heb' : 'civil';
}

function hShowBy() {
  const heb = hBy() === 'heb';
  $('householdCivil').hidden = heb;
  $('householdHebrewDate').hidden = !heb;
}

function hMonths(y) {
  const leap = C.monthLen(y, 6) > 0;
  const was = $('householdHebrewMonth').value;
  let h = '';
  for (let m = 1; m <= 13; m++)
    if (leap || m !== 6) h += '<option value="' + m + '">' + C.hMonthName(m, leap) + '</option>';
  $('householdHebrewMonth').innerHTML = h;
  $('householdHebrewMonth').value = was && (leap || was !== '6') ? was : '1';
}

// The birth date the dialog's fields give, as the records keep it.
function hBorn() {
  if (hBy() === 'civil') return C.bornPair($('householdBorn').value, '');
  const y = +$('householdHebrewYear').value;
  return C.bornPair(
    '',
    C.hKeyOf(y, +$('householdHebrewMonth').value, +$('householdHebrewDay').value),
  );
}

// The member the fields make, through the same repair as a loaded one.
function hFields() {
  const b = hBorn();
  return {
    first: $('householdFirst').value,
    role: $('householdRole').value,
    heb: $('householdHebrew').value,
    sex: $('householdSex').value,
    born: b.born,
    bornH: b.bornH,
    note: $('householdNote').value,
    idNum: C.readId($('householdIdNumber').value).id,
  };
}

function hPreview() {
  const y = +$('householdHebrewYear').value;
  if (y >= 5560 && y <= 5960) hMonths(y);
  const f = hFields();
  const c = curMember();
  const p = C.member(Object.assign({}, f, { name: 'x' }));
  const m = C.mitzvah(p, D.settings.il);
  $('householdPreview').textContent = f.bornH
    ? 'נולד/ה ב' +
      C.hShow(f.bornH) +
      ', ' +
      C.dShow(f.born) +
      (m
        ? ' · ' +
          C.mitzvahWord(p.sex) +
          ': ' +
          C.hDate(m.date) +
          (m.name ? ', שבת ' + m.name + ' ' + C.dShow(m.sat) : '')
        : '')
    : 'תאריך הלידה לא חובה.';
  // The Hebrew name a child is called up by, from the parent the congregation calls by.
  const offer = hOpen !== null && c ? C.hebFor(D, c, C.member({ house: [f] }).house[0]) : '';
  $('householdHebrewOffer').hidden = !offer || offer === C.clean($('householdHebrew').value, 60);
  $('householdHebrewOffer').textContent = offer ? 'לכתוב: ' + offer : '';
  $('householdHebrewOffer').setAttribute('data-v', offer);
}

// The account of his own that a household member has: the congregant of the name typed.
function payerOf(name) {
  const n = C.clean(name, 60);
  if (!n) return { id: '' };
  const c = curMember();
  const m = D.members.find((x) => {
    return x.name === n && (!c || x.id !== c.id);
  });
  return m
    ? { id: m.id }
    : { why: 'אין מתפלל בשם "' + n + '". כותבים את השם כמו ברשימה, או משאירים ריק.' };
}

function payNames() {
  const names = D.members.map((m) => {
    return m.name;
  });
  const seen = new Set();
  let h = '';
  names.sort(NAME_CMP).forEach((n) => {
    if (seen.has(n)) return;
    seen.add(n);
    h += '<option value="' + esc(n) + '">';
  });
  $('householdPayNames').innerHTML = h;
}

function hEdit(id) {
  const c = curMember();
  if (!c) return;
  const self = id === null;
  const p = self ? c : id ? C.houseMember(c, id) : null;
  hOpen = self ? null : p ? p.id : '';
  $('householdTitle').textContent = self
    ? '✏️ ' + c.name
    : p
      ? '✏️ ' + (p.first || C.ROLES[p.role])
      : '👨‍👩‍👧 בן/בת משפחה';
  $('householdWho').hidden = self;
  $('householdMore').hidden = self;
  $('householdFirst').value = p && !self ? p.first : '';
  $('householdRole').value = p && !self ? p.role : 'child';
  $('householdHebrew').value = (p && p.heb) || '';
  $('householdSex').value = (p && p.sex) || '';
  $('householdNote').value = p && !self ? p.note : '';
  $('householdIdNumber').value = (p && !self && p.idNum) || '';
  const payer = p && !self && p.pays ? C.byId(D.members, p.pays) : null;
  $('householdPays').value = payer ? payer.name : '';
  $('householdPayNames').innerHTML = '';
  const b = p && C.hParts(p.bornH);
  setR('householdBy', 'civil');
  $('householdBorn').value = (p && p.born) || '';
  let hd = '';
  for (let d = 1; d <= 30; d++) hd += '<option value="' + d + '">' + C.gem(d) + '</option>';
  $('householdHebrewDay').innerHTML = hd;
  $('householdHebrewYear').value = String(b ? b.y : C.hebrew(C.today()).y);
  $('householdHebrewMonth').value = '';
  hMonths(+$('householdHebrewYear').value);
  if (b) {
    $('householdHebrewMonth').value = String(b.m);
    $('householdHebrewDay').value = String(b.d);
  }
  $('householdDelete').hidden = self || !p;
  hShowBy();
  hPreview();
  Base.open('householdDlg');
  (self ? $('householdHebrew') : $('householdFirst')).focus();
}

function hSave() {
  const c = curMember();
  if (!c) return;
  const f = hFields();
  if (hBy() === 'heb' && !f.bornH) return Base.toast('אין יום כזה בחודש הזה.', null, true);
  if (hBy() === 'civil' && $('householdBorn').value && !f.born)
    return Base.toast('התאריך לא בטווח שהלוח מכיר.', null, true);
  if (hOpen === null) {
    putMember(c, { heb: f.heb, sex: f.sex, born: f.born, bornH: f.bornH });
  } else {
    if (!C.clean(f.first, 40)) return Base.toast('כותבים שם פרטי.', null, true);
    const id = C.readId($('householdIdNumber').value);
    if (id.why) return Base.toast(id.why, null, true);
    const pay = payerOf($('householdPays').value);
    if (pay.why) return Base.toast(pay.why, null, true);
    f.pays = pay.id;
    const list = houseOf(c).slice();
    const at = hOpen
      ? list.findIndex((p) => {
          return p.id === hOpen;
        })
      : -1;
    if (at >= 0) list[at] = Object.assign({}, list[at], f);
    else list.push(f);
    putMember(c, { house: list });
  }
  save();
  Base.close('householdDlg');
  draw();
}

function hDelete() {
  const c = curMember();
  const p = c && hOpen ? C.houseMember(c, hOpen) : null;
  if (!p) return;
  Base.ask(
    'למחוק מהמשפחה?',
    (p.first || C.ROLES[p.role]) + ' יימחק/תימחק מהכרטיס. החשבון שלו, אם יש, נשאר.',
    '🗑 מחיקה',
    () => {
      putMember(c, {
        house: houseOf(c).filter((x) => {
          return x !== p;
        }),
      });
      save();
      Base.close('householdDlg');
      draw();
    },
  );
}

function houseStatement() {
  const c = curMember();
  if (!c) return;
  const others = takenIn(c);
  const job = { data: D, member: c.id, house: true };
  Base.ask(
    '🖨️ דף חשבון משפחתי',
    'דף אחד ל' +
      c.name +
      (others.length
        ? ' ול' +
          others
            .map((o) => {
              return o.name;
            })
            .join(', ')
        : '') +
      ', והיתרה של כולם יחד.',
    '🖨️ הדפסה',
    () => {
      prn(job);
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf(job, 'דף חשבון משפחתי - ' + c.name);
      },
    },
  );
}

// The reports tab: the coming family dates

function comingDays() {
  return D.settings.ahead || 14;
}

function comingLine(x, i) {
  const w = C.yzWhen(x.date).split(', ');
  const c = x.c;
  const wa = c && C.phone(c.phone).wa;
  return (
    '<tr><td>' +
    w[0] +
    '</td><td class="w">' +
    w[1] +
    '</td><td><b>' +
    esc(x.who) +
    '</b> <span class="sm">' +
    esc(x.what) +
    '</span></td><td>' +
    (c
      ? '<button type="button" class="lnk" data-hc="' + esc(c.id) + '">' + esc(c.name) + '</button>'
      : '') +
    '</td><td><button type="button" class="x ib" data-cw="' +
    i +
    '" title="' +
    (x.kind === 'yz' ? 'הודעת אזכרה בוואטסאפ' : 'ברכה בוואטסאפ') +
    '" aria-label="' +
    (x.kind === 'yz' ? 'הודעת אזכרה בוואטסאפ' : 'ברכה בוואטסאפ') +
    '"' +
    (wa ? '' : ' disabled title="' + esc(c ? C.phone(c.phone).why : 'אין מתפלל') + '"') +
    '>📱</button></td></tr>'
  );
}

let comingRows = [];
function drawComing() {
  const n = comingDays();
  if (document.activeElement !== $('comingDays')) $('comingDays').value = String(n);
  comingRows = C.coming(D, C.today(), n);
  $('comingSpan').textContent = C.dShow(C.today()) + '–' + C.dShow(C.addDays(C.today(), n - 1));
  $('comingList').innerHTML = comingRows.length
    ? '<table>' + comingRows.map(comingLine).join('') + '</table>'
    : '<div class="empty">אין ימי הולדת, בר מצווה או אזכרות בימים האלה.</div>';
}

function comingSend(i) {
  const x = comingRows[i];
  const c = x && x.c;
  const wa = c && C.phone(c.phone).wa;
  if (!wa) return;
  const text = x.kind === 'yz' ? C.yzMessage(D, c, x.r, x.date) : C.greeting(D, x);
  Base.api('/api/link', { url: '__WHATSAPP__' + wa + '?text=' + encodeURIComponent(text) }).catch(
    err,
  );
}

function comingPrint() {
  function job() {
    return { data: D, kind: 'coming', from: C.today(), days: comingDays() };
  }
  Base.ask(
    '🖨️ ימי הולדת, בר מצווה ואזכרות',
    'מהיום ועד ' + C.dShow(C.addDays(C.today(), comingDays() - 1)) + '.',
    '🖨️ הדפסה',
    () => {
      prn(job());
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf(job(), 'ימי הולדת ואזכרות ' + C.fileDate(C.today()));
      },
    },
  );
}

// Who has not been called up: worked out only while the list is open, and again only when the
// entries or its choices have changed.
const ncEntries = C.changes();
const ncMembers = C.changes();
const ncYz = C.changes();
let ncKey = '';
function ncWeeks() {
  const n = Math.round(+$('notCalledWeeks').value);
  return n >= 1 && n <= 520 ? n : 4;
}

function drawCalled() {
  if (!$('notCalledBox').open) return;
  const key = [C.today(), ncWeeks(), $('notCalledTribe').value, D.members.length].join(' ');
  const moved = [ncEntries(D.entries), ncMembers(D.members), ncYz(D.yz)].some(Boolean);
  if (!moved && key === ncKey) return;
  ncKey = key;
  const rows = C.notCalled(D, C.today(), ncWeeks(), $('notCalledTribe').value);
  $('notCalledList').innerHTML = rows.length
    ? '<table>' +
      rows
        .map((x) => {
          return (
            '<tr' +
            (x.why.length ? ' class="due"' : '') +
            '><td><button type="button" class="lnk" data-hc="' +
            esc(x.c.id) +
            '">' +
            esc(x.c.name) +
            '</button>' +
            (x.c.tribe ? ' <span class="sm">' + C.TRIBES[x.c.tribe] + '</span>' : '') +
            '</td><td class="w">' +
            (x.last ? 'עלה ' + C.dShow(x.last) : 'לא עלה') +
            '</td><td class="sm">' +
            esc(x.why.join(' · ')) +
            '</td></tr>'
          );
        })
        .join('') +
      '</table>'
    : '<div class="empty">כולם עלו לתורה בשבועות האלה.</div>';
}

function calledPrint() {
  function job() {
    return {
      data: D,
      kind: 'called',
      from: C.today(),
      weeks: ncWeeks(),
      tribe: $('notCalledTribe').value,
    };
  }
  Base.ask(
    '🖨️ מי לא עלה לתורה',
    'לשבת הקרובה, מי שלא עלה ' +
      ncWeeks() +
      ' שבועות' +
      ($('notCalledTribe').value ? ', ' + C.TRIBES[$('notCalledTribe').value] : '') +
      '.',
    '🖨️ הדפסה',
    () => {
      prn(job());
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf(job(), 'לא עלו לתורה ' + C.fileDate(C.today()));
      },
    },
  );
}

on('drawn', (t) => {
  if (t !== 'r') return;
  drawComing();
  drawCalled();
});

// The settings: the congregation's own honours, whom the Hebrew names are by, the greeting.
function houseSettings() {
  const s = D.settings;
  $('settingsCallBy').value = s.callBy;
  $('settingsHonours').value = s.honours.join('\n');
  $('settingsGreeting').value = s.gmsg;
}

function houseSetField(e) {
  const el = e.target;
  const s = D.settings;
  if (el.id === 'settingsCallBy') s.callBy = el.value === 'mother' ? 'mother' : 'father';
  else if (el.id === 'settingsHonours')
    s.honours = C.normalize({ settings: { honours: el.value.split('\n') } }).settings.honours;
  else if (el.id === 'settingsGreeting')
    s.gmsg = el.value.trim() ? C.cut(el.value, 600) : C.blank().settings.gmsg;
  else return;
  save();
}

document.addEventListener('click', (e) => {
  const b = e.target instanceof Element && e.target.closest('button');
  if (!b) return;
  if (b.id === 'householdAdd') hEdit('');
  else if (b.id === 'householdStatement') houseStatement();
  else if (b.hasAttribute('data-he')) hEdit(b.getAttribute('data-he') || null);
  else if (b.hasAttribute('data-cw')) comingSend(+b.getAttribute('data-cw'));
  else if (b.hasAttribute('data-hc')) {
    Base.close('householdDlg');
    D.cur = b.getAttribute('data-hc');
    save();
    tab('m');
  } else if (b.id === 'householdHebrewOffer') {
    $('householdHebrew').value = b.getAttribute('data-v') || '';
    hPreview();
  }
});
$('householdForm').addEventListener('input', (e) => {
  if (e.target.name === 'householdBy') hShowBy();
  hPreview();
});
$('householdPays').addEventListener('focus', () => {
  if (!$('householdPayNames').firstChild) payNames();
});
$('householdSave').onclick = hSave;
$('householdDelete').onclick = hDelete;
$('comingPrint').onclick = comingPrint;
$('notCalledPrint').onclick = calledPrint;
$('comingDays').addEventListener('change', () => {
  D.settings.ahead = C.normalize({ settings: { ahead: $('comingDays').value } }).settings.ahead;
  save();
  drawComing();
});
$('notCalledBox').addEventListener('toggle', drawCalled);
$('notCalledWeeks').addEventListener('change', drawCalled);
$('notCalledTribe').addEventListener('change', drawCalled);
$('settingsBtn').addEventListener('click', houseSettings);
$('settingsDlg').addEventListener('input', houseSetField);
