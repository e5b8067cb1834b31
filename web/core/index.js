// The ledger core as the pages know it: one object of the modules' parts, given to the pages as the
// global Core. It touches no element, and keeps no state but what the keepers it makes (figures,
// texts, changes) hold for whoever made them.

import { changes } from './changes.js';
import { addDays, dShow, fileDate, okDate, today } from './dates.js';
import { chargeDues, closedMonth, duesDone, duesDue, months } from './dues.js';
import { entriesOf, figures, info, signed, totals } from './figures.js';
import { gem, hDate, hKey, hMonthName, hebrew, monthLen } from './hebrew.js';
import {
  COLUMNS,
  cellRef,
  csv,
  csvRows,
  dateFormat,
  decodeFile,
  guessColumns,
  importPlan,
  listDoc,
  listSheet,
  listTable,
  serialDate,
  unguard,
  unzip,
  zipEntries,
} from './lists.js';
import { money, monthName } from './money.js';
import { likely, nameWords, surnameFirst } from './names.js';
import { num, r2, readAmount } from './numbers.js';
import { message, phone, phoneIntl } from './phones.js';
import { CREDIT, kitParts, unpack } from './print.js';
import { hDays, holyDay, lastHoly, occasion, reading } from './readings.js';
import { blank, entry, member, normalize } from './records.js';
import { sample } from './sample.js';
import { journal, journalSize, lay, mark, sign, texts } from './saved.js';
import { KINDS, MAX_ENTRIES, MAX_MEMBERS, METHODS, TRIBES } from './tables.js';
import { byId, clean, cut, esc, uid } from './text.js';
import { yzKey, yzMessage, yzName, yzRec, yzWeek, yzWhen } from './yahrzeit.js';
import { closable, closeYear, dWith, hMonths, hYear, hYears, part, slim, years } from './years.js';

const Core = {
  esc,
  clean,
  num,
  uid,
  byId,
  today,
  okDate,
  addDays,
  dShow,
  r2,
  money,
  monthName,
  KINDS,
  METHODS,
  TRIBES,
  MAX_MEMBERS,
  MAX_ENTRIES,
  cut,
  member,
  entry,
  blank,
  normalize,
  signed,
  entriesOf,
  info,
  totals,
  figures,
  changes,
  texts,
  mark,
  sign,
  journal,
  journalSize,
  lay,
  duesDone,
  chargeDues,
  months,
  phone,
  phoneIntl,
  message,
  kitParts,
  sample,
  CREDIT,
  unpack,
  hebrew,
  hDate,
  hKey,
  hMonthName,
  gem,
  monthLen,
  reading,
  hDays,
  occasion,
  holyDay,
  lastHoly,
  csv,
  decodeFile,
  csvRows,
  guessColumns,
  importPlan,
  listTable,
  listDoc,
  COLUMNS,
  nameWords,
  likely,
  surnameFirst,
  readAmount,
  duesDue,
  closedMonth,
  part,
  years,
  slim,
  closable,
  closeYear,
  hMonths,
  hYear,
  hYears,
  dWith,
  yzRec,
  yzKey,
  yzName,
  yzWeek,
  yzWhen,
  yzMessage,
  fileDate,
  unguard,
  listSheet,
  zipEntries,
  unzip,
  cellRef,
  serialDate,
  dateFormat,
};

export default Core;
