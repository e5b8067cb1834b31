// Core's amount reader, the one every amount field of the window goes through: what people write
// is read as they meant it, and what could be meant two ways is never guessed.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { readAmount } from '../../web/core/numbers.js';

const RLM = '\u200F';
const LRM = '\u200E';

test('amounts in digits: "," only between thousands, "." before at most two decimals', () => {
  const read = [
    ['18', 18],
    ['1,000', 1000],
    ['12,500', 12500],
    ['1,000,000', 1000000],
    ['1,250.50', 1250.5],
    ['1,250 ₪', 1250],
    ['12.35', 12.35],
    ['.5', 0.5],
    ['5.', 5],
    ['0', 0],
    ['-18', -18],
    ['\u221220', -20], // the minus sign the ledger itself writes
    [' 1 000 ', 1000],
    ['\u00A0180\u2009', 180],
    // Copied from a chat: direction marks of every kind around and inside.
    [RLM + '36' + LRM, 36],
    ['\u061C5\u202A0\u202B\u202C\u202D\u202E', 50],
    ['\u20661,000\u2067\u2068\u2069', 1000],
    ['100000000', 100000000],
  ];
  for (const [text, n] of read)
    assert.deepEqual(readAmount(text), { n, heb: false, empty: false, why: '' }, text);
  for (const text of ['', '  ', RLM + LRM, null, undefined])
    assert.deepEqual(readAmount(text), { n: 0, heb: false, empty: true, why: '' });
  assert.equal(readAmount(36).n, 36);
});

test('what could be meant two ways, or not at all, comes back with its reason', () => {
  const marked = [
    ['50,5', /פסיק רק בין קבוצות של שלוש/],
    ['1,00', /פסיק/],
    ['1,0000', /פסיק/],
    [',500', /פסיק/],
    ['1,000,00', /פסיק/],
    ['1.000', /עד שתי ספרות/], // a thousand to some, one to others
    ['12.346', /עד שתי ספרות/],
    ['1.000.5', /יותר מנקודה אחת/],
    ['abc', /לא מובן/],
    ['18א', /לא מובן/],
    ['3e5', /לא מובן/],
    ['0x10', /לא מובן/],
    ['Infinity', /לא מובן/],
    ['.', /לא מובן/],
    ['-', /לא מובן/],
    ['--5', /לא מובן/],
    ['+5', /לא מובן/],
    ['משה', /לא מובן/], // a name in the amount field is no numeral
    ['שלום', /לא מובן/],
    ['200000000', /גדול מדי/],
  ];
  for (const [text, why] of marked) {
    const a = readAmount(text);
    assert.ok(Number.isNaN(a.n) && !a.empty, text);
    assert.match(a.why, why, text);
  }
});

test('Hebrew numerals as pledges are said, with or without their marks', () => {
  const read = [
    ['ח״י', 18],
    ['ח"י', 18],
    ['חי', 18],
    ['ל״ו', 36],
    ['ל"ו', 36],
    ['לו', 36],
    ['נ״ד', 54],
    ['נד', 54],
    ['ק״ח', 108],
    ['ק\u201Dח', 108], // the curly mark a phone's keyboard puts in
    ['קח', 108],
    ['ח׳', 8],
    ["ח'", 8],
    ['ת״ת', 800],
    ['קכ״ה', 125],
    [RLM + 'ח״י' + LRM, 18],
    ['-ח״י', -18],
  ];
  for (const [text, n] of read)
    assert.deepEqual(readAmount(text), { n, heb: true, empty: false, why: '' }, text);
  // Letters out of order, final forms, or marks out of place are no numeral.
  for (const text of ['יק', 'ךח', 'ח״״י', '״חי', 'ח׳י', 'ח״י׳'])
    assert.match(readAmount(text).why, /לא מובן/, text);
});

test('the shekel in letters, before or after the amount, is read as ₪ is', () => {
  const read = [
    ['36 ש"ח', 36, false],
    ['36 ש״ח', 36, false],
    ['ש״ח 36', 36, false],
    ['ש"ח 36', 36, false],
    ['36ש״ח', 36, false],
    ["36 ש''ח", 36, false],
    ['36 ש׳׳ח', 36, false],
    ['36 ש\u201Dח', 36, false],
    ["36 ש'ח", 36, false],
    ['36 שח', 36, false],
    ['1,250.50 ש״ח', 1250.5, false],
    ['-18 ש״ח', -18, false],
    [RLM + '180 ש״ח' + LRM, 180, false],
    ['ל״ו ש״ח', 36, true],
    ['ש״ח ח״י', 18, true],
  ];
  for (const [text, n, heb] of read)
    assert.deepEqual(readAmount(text), { n, heb, empty: false, why: '' }, text);
  // Alone the letters are the numeral they spell; joined to letters they are no amount at all.
  assert.deepEqual(readAmount('ש״ח'), { n: 308, heb: true, empty: false, why: '' });
  assert.deepEqual(readAmount('שח'), { n: 308, heb: true, empty: false, why: '' });
  for (const text of ['ל״וש״ח', '36 ש״ח ש״ח', '1,00 ש״ח', 'ש״ח abc'])
    assert.ok(readAmount(text).why, text);
});
