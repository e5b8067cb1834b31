// Excel workbooks read in the window: the first sheet's cells as rows of text, as the import
// reads a CSV file. The archive and the numbers are Core's; the XML is the browser's DOMParser.

import { C } from './shell.js';

const SHEET_XML_LIMIT = 128 * 1024 * 1024; // the most an entry may inflate to
const REL_TYPE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/';
const STRICT_REL_TYPE = 'http://purl.oclc.org/ooxml/officeDocument/relationships/';

function sheetError(why) {
  const e = new Error(why);
  e.sheet = true;
  return e;
}

// The elements of a local name under el, in any namespace (transitional or strict).
function tags(el, name) {
  return Array.from(el.getElementsByTagNameNS('*', name));
}
function kids(el, name) {
  return Array.from(el.children).filter((k) => k.localName === name);
}

// A text element's letters: its runs' texts, without the phonetic guides of some languages.
function letters(el) {
  return tags(el, 't')
    .filter((t) => !t.closest('rPh'))
    .map((t) => t.textContent)
    .join('');
}

// "xl/worksheets/sheet1.xml" from the folder of the part that names it and its target.
function partPath(from, target) {
  if (target.startsWith('/')) return target.slice(1);
  const parts = from.split('/').slice(0, -1);
  for (const p of target.split('/')) {
    if (p === '..') parts.pop();
    else if (p !== '.') parts.push(p);
  }
  return parts.join('/');
}

export async function workbookRows(buf) {
  const bytes = new Uint8Array(buf);
  const entries = C.zipEntries(bytes);
  if (!entries) throw sheetError('not a ZIP archive');
  const byName = new Map(entries.map((e) => [e.name.toLowerCase(), e]));
  async function read(name) {
    const e = byName.get(name.toLowerCase());
    if (!e) return null;
    if (e.size > SHEET_XML_LIMIT) throw sheetError('too large');
    const xml = new TextDecoder('utf-8').decode(await C.unzip(bytes, e));
    const doc = new DOMParser().parseFromString(xml, 'application/xml');
    if (doc.getElementsByTagName('parsererror').length) throw sheetError('XML: ' + name);
    return doc;
  }
  // The parts a part relates to, by type: { type: [path] } and by id.
  async function relsOf(part) {
    const dir = part.split('/').slice(0, -1).join('/');
    const doc = await read((dir ? dir + '/' : '') + '_rels/' + part.split('/').pop() + '.rels');
    const rels = { byId: new Map(), byType: new Map() };
    if (!doc) return rels;
    for (const r of tags(doc, 'Relationship')) {
      const target = partPath(part, r.getAttribute('Target') || '');
      const type = (r.getAttribute('Type') || '')
        .replace(REL_TYPE, '')
        .replace(STRICT_REL_TYPE, '');
      rels.byId.set(r.getAttribute('Id'), target);
      if (!rels.byType.has(type)) rels.byType.set(type, target);
    }
    return rels;
  }

  const book = (await relsOf('')).byType.get('officeDocument') || 'xl/workbook.xml';
  const wb = await read(book);
  if (!wb) throw sheetError('no workbook');
  const first = tags(wb, 'sheet')[0];
  if (!first) throw sheetError('no sheet');
  const pr = tags(wb, 'workbookPr')[0];
  const date1904 = !!pr && /^(1|true)$/.test(pr.getAttribute('date1904') || '');
  const rels = await relsOf(book);
  const id = Array.from(first.attributes).find((a) => a.localName === 'id' && a.prefix);
  const sheetPath = id && rels.byId.get(id.value);
  const sheet = sheetPath && (await read(sheetPath));
  if (!sheet) throw sheetError('no first sheet');

  const sharedDoc = rels.byType.has('sharedStrings')
    ? await read(rels.byType.get('sharedStrings'))
    : null;
  const shared = sharedDoc ? kids(sharedDoc.documentElement, 'si').map(letters) : [];
  // Whether each cell style shows a date.
  const stylesDoc = rels.byType.has('styles') ? await read(rels.byType.get('styles')) : null;
  let dated = [];
  if (stylesDoc) {
    const codes = new Map(
      tags(stylesDoc, 'numFmt').map((f) => [
        f.getAttribute('numFmtId'),
        f.getAttribute('formatCode'),
      ]),
    );
    const xfs = tags(stylesDoc, 'cellXfs')[0];
    dated = xfs
      ? kids(xfs, 'xf').map((x) => {
          const fmt = x.getAttribute('numFmtId') || '0';
          return C.dateFormat(fmt, codes.get(fmt));
        })
      : [];
  }
  function longDate(k) {
    return k ? +k.slice(8, 10) + '.' + +k.slice(5, 7) + '.' + k.slice(0, 4) : '';
  }

  const rows = [];
  let r = -1;
  for (const row of tags(sheet, 'row')) {
    r = +row.getAttribute('r') > 0 ? +row.getAttribute('r') - 1 : r + 1;
    let c = -1;
    for (const cell of kids(row, 'c')) {
      const at = C.cellRef(cell.getAttribute('r'));
      c = at ? at[1] : c + 1;
      const t = cell.getAttribute('t') || 'n';
      const v = kids(cell, 'v')[0];
      const raw = v ? v.textContent : '';
      let value;
      if (t === 's') value = shared[+raw] || '';
      else if (t === 'inlineStr') value = kids(cell, 'is').map(letters).join('');
      else if (t === 'str' || t === 'e') value = raw;
      else if (t === 'b') value = raw === '1' ? 'TRUE' : raw === '0' ? 'FALSE' : raw;
      else if (t === 'd')
        value = longDate(C.okDate(raw.slice(0, 10)) ? raw.slice(0, 10) : '') || raw;
      else if (raw === '') value = '';
      else {
        const n = Number(raw);
        if (!isFinite(n)) value = raw;
        else if (dated[+cell.getAttribute('s') || 0])
          value = longDate(C.serialDate(n, date1904)) || raw;
        // The digits a spreadsheet shows of a number it keeps in binary.
        else value = String(Number(n.toPrecision(15)));
      }
      if (value === '') continue;
      while (rows.length <= r) rows.push([]);
      const line = rows[r];
      while (line.length < c) line.push('');
      line[c] = value;
    }
  }
  return { rows: rows.map((l) => (l.length ? l : [''])), sheet: first.getAttribute('name') || '' };
}
