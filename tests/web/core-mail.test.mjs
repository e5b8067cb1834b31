// Mail in the core: the text with its placeholders, the addresses a message can go to, what a
// congregant can be sent (a donation receipt only with consent), and a run over many.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { money } from '../../web/core/money.js';
import { kitParts } from '../../web/core/print.js';
import { mailDocs, mailOk, mailRun, mailText } from '../../web/core/mail.js';
import { normalize } from '../../web/core/records.js';
import { sample } from '../../web/core/sample.js';

test('the mail text fills the placeholders, a "$&" in a name as typed, and has its default', () => {
  const d = normalize({
    settings: { name: 'אהל משה', mmsg: 'שלום {שם}, חוב {יתרה}. {ביתכנסת} {שם}' },
  });
  assert.equal(
    mailText(d, { name: 'כהן $& משה' }, 120),
    'שלום כהן $& משה, חוב ' + money(120) + '. אהל משה כהן $& משה',
  );
  const plain = normalize({ settings: { name: 'אהל משה', mmsg: '   ' } });
  const t = mailText(plain, { name: 'לוי' }, 0);
  assert.ok(t.startsWith('שלום לוי,') && t.includes('אהל משה'), t);
});

test('only addresses the host sends to pass', () => {
  const cases = [
    ['cohen@home.test', true],
    ['a.b+c@mail.shul.org.il', true],
    ['', false],
    ['cohen@home', false],
    ['co hen@home.test', false],
    ['cohen@home.test\nBcc: x@y.test', false],
    ['<cohen@home.test>', false],
    ['a@b@c.test', false],
    ['כהן@home.test', false],
    ['cohen@home..test', false],
  ];
  for (const [v, ok] of cases) assert.equal(mailOk(v), ok, JSON.stringify(v));
});

test('a donation receipt is offered by mail only to a donor with consent on the card', () => {
  const d = normalize({
    members: [{ id: 'a', name: 'כהן' }],
    entries: [{ id: 'p1', member: 'a', kind: 'pay', amt: 50, date: '2027-01-02', rec: 7 }],
  });
  const docs = mailDocs(d, d.members[0], '2027');
  assert.deepEqual(
    docs.map((x) => [x.kind, x.label]),
    [
      ['statement', 'דף חשבון'],
      ['summary', 'סיכום 2027'],
      ['receipt', 'אישור תשלום מס׳ 7'],
    ],
  );
  // A receipt of the donation series, as the card's record carries it.
  const don = { ...d, entries: [{ ...d.entries[0], id: 'g1', drec: 3, rec: 0 }] };
  assert.deepEqual(
    mailDocs(don, d.members[0], '2027').map((x) => x.label),
    ['דף חשבון', 'סיכום 2027', 'סיכום תרומות 2027', 'קבלה על תרומה מס׳ 3'],
  );
  const without = mailDocs(don, { id: 'a', name: 'כהן' }, '2027').find(
    (x) => x.kind === 'donation',
  );
  const withIt = mailDocs(don, { id: 'a', name: 'כהן', consent: true }, '2027').find(
    (x) => x.kind === 'donation',
  );
  assert.ok(without.why.includes('הסכמתו'), without.why);
  assert.equal(withIt.why, '');
  assert.equal(withIt.job.mailed, true);
});

test('a run sends each congregant his own statement and lists those without an address', () => {
  const d = sample();
  const list = d.members.slice(0, 4).map((c, i) => ({
    ...c,
    email: i === 1 ? '' : i === 2 ? 'not an address' : `m${i}@home.test`,
  }));
  const run = mailRun(
    d,
    list,
    'statement',
    (c) => ({ member: c.id }),
    () => 10,
  );
  assert.deepEqual(
    run.items.map((it) => it.to),
    ['m0@home.test', 'm3@home.test'],
  );
  assert.deepEqual(
    run.none.map((c) => c.id),
    [list[1].id, list[2].id],
  );
  for (const it of run.items) {
    const c = list.find((x) => x.id === it.who);
    assert.deepEqual(
      it.data.data.members.map((m) => m.id),
      [c.id],
      'another congregant\u2019s data went along',
    );
    assert.equal(it.file, kitParts(it.data).title);
    assert.ok(it.file.includes(c.name), it.file);
    assert.ok(it.subject.startsWith(it.file), it.subject);
  }
});
