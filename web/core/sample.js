// The sample ledger a new user can try.

import { addDays, monthBack, today } from './dates.js';
import { chargeDues } from './dues.js';
import { SAT, dayNo, weekday } from './hebrew.js';
import { occasion } from './readings.js';
import { blank, entry, member } from './records.js';
import { seat } from './seats.js';
import { SEP } from './text.js';

const NAMES = [
  'משה כהן',
  'אהרן לוי',
  'יוסף מזרחי',
  'דוד פרידמן',
  'יעקב אברהמי',
  'שמואל כץ',
  'בנימין רוזן',
  'חיים שפירא',
  'מנחם סגל',
  'נתן ברגר',
];
const ALIYOT = ['שלישי', 'רביעי', 'מפטיר'];
const GIFTS = [18, 36, 52, 26, 100, 72, 180];

export function sample() {
  const d = blank();
  const T = today();
  const s = d.settings;
  s.name = 'בית הכנסת אוהל משה';
  s.phone = '02-0000000';
  s.addr = 'רחוב הדוגמה 5';
  s.dues = 50;
  for (let i = 0; i < 10; i++) {
    d.members.push(
      member({
        name: NAMES[i],
        phone: '05' + (2 + (i % 4)) + '-' + (2000000 + ((1234567 * i) % 7999999)),
        seat: String.fromCharCode(0x05d0 + (i % 3)) + (i + 1),
        tribe: i === 0 || i === 5 ? 'kohen' : i === 1 || i === 8 ? 'levi' : 'yisrael',
        dues: i % 4 === 0 ? 0 : 50,
        added: addDays(T, -200),
      }),
    );
  }
  // Their seats in the men's section, and a few free ones in the women's.
  for (const c of d.members)
    d.seats.push(seat({ label: c.seat, section: 'עזרת גברים', price: 600, holder: c.id }));
  for (let i = 1; i <= 4; i++)
    d.seats.push(seat({ label: 'נ' + i, section: 'עזרת נשים', price: 400 }));
  // The six Sabbaths before today, each with its own reading (Israel's, the settings' default).
  let last = addDays(T, -1);
  while (weekday(dayNo(last)) !== SAT) last = addDays(last, -1);
  const weeks = [];
  for (let w = 0; w < 6; w++) {
    const date = addDays(last, -(35 - 7 * w));
    weeks.push(occasion(date, true));
    for (let k = 0; k < 7; k++) {
      d.entries.push(
        entry({
          member: d.members[(3 * w + 2 * k) % 10].id,
          date,
          kind: 'neder',
          amt: GIFTS[(w + k) % 7],
          note: weeks[w] + (k < 3 ? SEP + ALIYOT[k] : ''),
        }),
      );
    }
  }
  for (let back = 2; back >= 0; back--) chargeDues(d, monthBack(back));
  for (let i = 0; i < 10; i++) {
    if (i % 3 === 2) continue;
    d.entries.push(
      entry({
        member: d.members[i].id,
        date: addDays(T, -(5 + 2 * i)),
        kind: 'pay',
        amt: 100 + 40 * i,
        method: i % 3 === 0 ? 'cash' : 'transfer',
        rec: s.rec++,
      }),
    );
  }
  s.occ = weeks[5];
  s.occd = last;
  d.cur = d.members[0].id;
  return d;
}
