// What one part of the window announces and others act on, so that no part calls into one that
// is built on it. 'drawing' (the tab on show, before the key figures are drawn again), 'drawn'
// (the tab on show, after), 'loaded' (the stored ledger was read or not), 'editing moved' (to or
// from this window), 'save refused' (the stored ledger moved on), 'host gone', 'year close asked',
// 'load asked'.

const heard = new Map();

export function on(name, fn) {
  if (!heard.has(name)) heard.set(name, []);
  heard.get(name).push(fn);
}

export function emit(name, ...args) {
  for (const fn of heard.get(name) || []) fn(...args);
}
