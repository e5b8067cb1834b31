// Yahrzeits: the people a congregant remembers, on the card and in their dialog; the week's
// yahrzeits on the reports tab, their printout for the board, and the WhatsApp message.

import { D } from './state.js';
import { $, C, curMember, draw, drawHtml, err, esc, pdf, prn, rval, setR, tab } from './shell.js';
import { save } from './saving.js';

const YZ_MONTHS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13];
let yzOpen = ''; // the record in the dialog, '' for a new one

function yzOf(id) {
  return D.yz.filter((r) => {
    return r.member === id;
  });
}

// The Hebrew date of passing, as the record keeps it.
function yzDied(r) {
  if (!r.hm) return 'בלי תאריך';
  const h = C.hDate(C.hKey(r.hy, r.hm, r.hd));
  return r.date ? h + ' (' + C.dShow(r.date) + (r.eve ? ', אחרי השקיעה' : '') + ')' : h;
}

function yzWa(c) {
  return c && C.phone(c.phone).wa
    ? ''
    : ' disabled title="' + esc(c ? C.phone(c.phone).why : 'המתפלל נמחק') + '"';
}

export function drawYz(c) {
  const box = $('cardYahrzeit');
  if (!box) return;
  const today = C.today();
  const rows = yzOf(c.id).map((r) => {
    const next = C.yzKey(r, today, D.settings.adar);
    return (
      '<li><b>' +
      esc(C.yzName(r)) +
      '</b>' +
      (C.inMemory(c, r) || r.rel
        ? '<span class="sm">' + esc(C.inMemory(c, r) || r.rel) + '</span>'
        : '') +
      '<span class="sm">נפטר/ה ' +
      yzDied(r) +
      '</span>' +
      (next ? '<span>יום השנה: ' + C.hDate(next) + ', ' + C.dShow(next) + '</span>' : '') +
      '<span class="acts"><button type="button" class="x ib" data-yw="' +
      esc(r.id) +
      '" title="הודעה בוואטסאפ" aria-label="הודעה בוואטסאפ"' +
      (next ? yzWa(c) : ' disabled') +
      '>📱</button><button type="button" class="x ib" data-ye="' +
      esc(r.id) +
      '" title="עריכה" aria-label="עריכה">✏️</button></span></li>'
    );
  });
  drawHtml(
    box,
    '<div class="row"><h3>🕯️ אזכרות</h3><button type="button" id="yahrzeitAdd" class="btn sbtn">➕ אזכרה</button></div>' +
      (rows.length
        ? '<ul class="yzl">' + rows.join('') + '</ul>'
        : '<p class="sm">עוד לא נרשמו אזכרות.</p>'),
  );
}

// The dialog

function yzBy() {
  return rval('yBy') === 'heb' ? 'heb' : 'civil';
}

function yzShowBy() {
  const heb = yzBy() === 'heb';
  $('yahrzeitCivil').hidden = heb;
  $('yahrzeitHebrew').hidden = !heb;
}

function yzMonths(y) {
  const leap = C.monthLen(y, 6) > 0;
  const was = $('yahrzeitHebrewMonth').value;
  $('yahrzeitHebrewMonth').innerHTML = YZ_MONTHS.filter((m) => {
    return leap || m !== 6;
  })
    .map((m) => {
      return '<option value="' + m + '">' + C.hMonthName(m, leap) + '</option>';
    })
    .join('');
  $('yahrzeitHebrewMonth').value = was && (leap || was !== '6') ? was : '7';
}

// The record the dialog's fields make, through the same repair as a loaded one.
function yzFields() {
  const c = curMember();
  const f = {
    id: yzOpen || undefined,
    member: c ? c.id : '',
    name: $('yahrzeitName').value,
    of: $('yahrzeitOf').value,
    parent: $('yahrzeitParent').value,
    rel: $('yahrzeitRelation').value,
    fam: $('yahrzeitFamily').value,
  };
  if (yzBy() === 'civil') {
    f.date = $('yahrzeitDate').value;
    f.eve = $('yahrzeitEvening').checked;
  } else {
    f.hy = +$('yahrzeitHebrewYear').value;
    f.hm = +$('yahrzeitHebrewMonth').value;
    f.hd = +$('yahrzeitHebrewDay').value;
  }
  return C.yzRec(f);
}

function yzPreview() {
  const y = +$('yahrzeitHebrewYear').value;
  if (y >= 5560 && y <= 5960) yzMonths(y);
  const r = yzFields();
  const next = r.hm ? C.yzKey(r, C.today(), D.settings.adar) : '';
  $('yahrzeitPreview').textContent = r.hm
    ? 'נפטר/ה ב' + C.hDate(C.hKey(r.hy, r.hm, r.hd)) + ' · יום השנה הבא: ' + C.yzWhen(next)
    : 'בוחרים את תאריך הפטירה.';
}

// The household members the yahrzeit may be of (house.js keeps the household).
function yzFamily(r) {
  const c = curMember();
  const list = c && c.house ? c.house : [];
  $('yahrzeitFamilyField').hidden = !list.length;
  $('yahrzeitFamily').innerHTML =
    '<option value="">—</option>' +
    list
      .map((h) => {
        return (
          '<option value="' +
          esc(h.id) +
          '">' +
          esc((h.first || C.ROLES[h.role]) + ' (' + (C.kinWord(c, h) || C.ROLES[h.role]) + ')') +
          '</option>'
        );
      })
      .join('');
  $('yahrzeitFamily').value = r && r.fam && C.houseMember(c, r.fam) ? r.fam : '';
}

// Chosen from the household, the name is his when none is written yet.
function yzFamPick() {
  const c = curMember();
  const h = c ? C.houseMember(c, $('yahrzeitFamily').value) : null;
  if (h && !$('yahrzeitName').value.trim()) $('yahrzeitName').value = h.first;
}

function yzEdit(id) {
  const r = id ? C.byId(D.yz, id) : null;
  yzOpen = r ? r.id : '';
  const now = C.hebrew(C.today());
  $('yahrzeitTitle').textContent = r ? '🕯️ עריכת אזכרה' : '🕯️ אזכרה חדשה';
  $('yahrzeitName').value = r ? r.name : '';
  $('yahrzeitOf').value = r && r.of ? r.of : 'בן';
  $('yahrzeitParent').value = r ? r.parent : '';
  $('yahrzeitRelation').value = r ? r.rel : '';
  yzFamily(r);
  setR('yBy', r && r.hm && !r.date ? 'heb' : 'civil');
  $('yahrzeitDate').value = r ? r.date : '';
  $('yahrzeitEvening').checked = !!(r && r.eve);
  let hd = '';
  for (let d = 1; d <= 30; d++) hd += '<option value="' + d + '">' + C.gem(d) + '</option>';
  $('yahrzeitHebrewDay').innerHTML = hd;
  $('yahrzeitHebrewYear').value = String(r && r.hm ? r.hy : now.y);
  $('yahrzeitHebrewMonth').value = '';
  yzMonths(+$('yahrzeitHebrewYear').value);
  if (r && r.hm) {
    $('yahrzeitHebrewMonth').value = String(r.hm);
    $('yahrzeitHebrewDay').value = String(r.hd);
  }
  $('yahrzeitDelete').hidden = !r;
  yzShowBy();
  yzPreview();
  Base.open('yahrzeitDlg');
  $('yahrzeitName').focus();
}

function yzSave() {
  const r = yzFields();
  if (!r.name) return Base.toast('כותבים את שם הנפטר/ת.', null, true);
  if (!r.hm) return Base.toast('בוחרים את תאריך הפטירה.', null, true);
  const was = yzOpen ? C.byId(D.yz, yzOpen) : null;
  if (was) D.yz[D.yz.indexOf(was)] = r;
  else D.yz.push(r);
  save();
  Base.close('yahrzeitDlg');
  draw();
  Base.toast(
    '✓ האזכרה נשמרה. יום השנה הבא: ' + C.yzWhen(C.yzKey(r, C.today(), D.settings.adar)) + '.',
  );
}

function yzDelete() {
  const r = C.byId(D.yz, yzOpen);
  if (!r) return;
  Base.ask('למחוק את האזכרה?', 'האזכרה של ' + C.yzName(r) + ' תימחק מהכרטיס.', '🗑 מחיקה', () => {
    D.yz.splice(D.yz.indexOf(r), 1);
    save();
    Base.close('yahrzeitDlg');
    draw();
  });
}

function yzSend(id) {
  const r = C.byId(D.yz, id);
  const c = r && C.byId(D.members, r.member);
  if (!c || !C.phone(c.phone).wa) return;
  const url =
    '__WHATSAPP__' +
    C.phone(c.phone).wa +
    '?text=' +
    encodeURIComponent(C.yzMessage(D, c, r, C.yzKey(r, C.today(), D.settings.adar)));
  Base.api('/api/link', { url: url }).catch(err);
}

// The week's yahrzeits on the reports tab

function yzLine(x) {
  const w = C.yzWhen(x.date).split(', ');
  return (
    '<tr><td>' +
    w[0] +
    '</td><td class="w">' +
    w[1] +
    '</td><td><b>' +
    esc(C.yzName(x.r)) +
    '</b>' +
    (C.inMemory(x.c, x.r) || x.r.rel
      ? ' <span class="sm">(' + esc(C.inMemory(x.c, x.r) || x.r.rel) + ')</span>'
      : '') +
    '</td><td>' +
    (x.c
      ? '<button type="button" class="lnk" data-yc="' +
        esc(x.c.id) +
        '">' +
        esc(x.c.name) +
        '</button>'
      : '') +
    '</td><td><button type="button" class="x ib" data-yw="' +
    esc(x.r.id) +
    '" title="הודעה בוואטסאפ" aria-label="הודעה בוואטסאפ"' +
    yzWa(x.c) +
    '>📱</button></td></tr>'
  );
}

export function drawYzWeek() {
  const w = C.yzWeek(D, C.today());
  $('yahrzeitWeekSpan').textContent = C.dShow(w.from) + '–' + C.dShow(w.to);
  if (!w.rows.length) {
    $('yahrzeitWeek').innerHTML = '<div class="empty">אין אזכרות עד סוף השבוע שאחרי השבת.</div>';
    return;
  }
  const upTo = w.rows.filter((x) => {
    return x.date <= w.sat;
  });
  const after = w.rows.filter((x) => {
    return x.date > w.sat;
  });
  function part(title, list) {
    return list.length
      ? '<h3>' + title + '</h3><table>' + list.map(yzLine).join('') + '</table>'
      : '';
  }
  $('yahrzeitWeek').innerHTML =
    part('עד השבת, ' + C.hDate(w.sat) + ' (' + C.dShow(w.sat) + ')', upTo) +
    part('בשבוע שאחרי השבת, שמכריזים עליו בשבת', after);
}

function yzPrint() {
  function job() {
    return { data: D, kind: 'yz', from: C.today() };
  }
  Base.ask(
    '🖨️ אזכרות השבוע',
    'האזכרות מהיום ועד סוף השבוע שאחרי השבת, ללוח המודעות.',
    '🖨️ הדפסה',
    () => {
      prn(job());
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf(job(), 'אזכרות השבוע ' + C.fileDate(C.today()));
      },
    },
  );
}

document.addEventListener('click', (e) => {
  const b = e.target instanceof Element && e.target.closest('button');
  if (!b) return;
  if (b.id === 'yahrzeitAdd') yzEdit('');
  else if (b.hasAttribute('data-ye')) yzEdit(b.getAttribute('data-ye'));
  else if (b.hasAttribute('data-yw')) yzSend(b.getAttribute('data-yw'));
  else if (b.hasAttribute('data-yc')) {
    D.cur = b.getAttribute('data-yc');
    save();
    tab('m');
  }
});
$('yahrzeitForm').addEventListener('input', (e) => {
  if (e.target.name === 'yBy') yzShowBy();
  yzPreview();
});
$('yahrzeitFamily').addEventListener('change', yzFamPick);
$('yahrzeitSave').onclick = yzSave;
$('yahrzeitDelete').onclick = yzDelete;
$('yahrzeitWeekPrint').onclick = yzPrint;
