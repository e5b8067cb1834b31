// A large ledger's text parsed in steps, so that the page answers between them.

// JSON.parse(text) for a text that holds an array of `"entries":[…]` (a ledger, or the host's
// reply that carries one): the entries are parsed a piece of about `size` characters at a time,
// pausing after each, and the rest of the text in one last step. A piece ends only where one
// entry ends and the next begins (`},{"` outside a string), and is parsed on its own; a cut that
// does not parse (in a note that ends in "},{", or in an entry's own records) is moved on to the
// next a few times, and past them, or past the end of the array, the rest goes to the last step. That step parses the text before the first piece, a
// number that marks the array, and the text after the last piece: the pieces are the entries of
// the array the mark is found in first, or, if it is not the ledger's, the whole text is parsed
// again at once. Throws as JSON.parse does.
const TRIES = 4;

export function* parsing(text, size) {
  const key = '"entries":[';
  const at = text.indexOf(key);
  if (at < 0 || !(size > 0) || text.length < 2 * size) return JSON.parse(text);
  const got = [];
  let from = at + key.length; // where the next piece begins
  for (;;) {
    let cut = text.indexOf('},{"', from + size);
    let part = null;
    // A cut inside a string is tried again a little further on, a few times.
    for (let tries = 0; cut >= 0 && !part && tries < TRIES; tries++) {
      try {
        part = JSON.parse('[' + text.slice(from, cut + 1) + ']');
      } catch (e) {
        cut = text.indexOf('},{"', cut + 1);
      }
    }
    if (!part) break;
    for (let i = 0; i < part.length; i++) got.push(part[i]);
    from = cut + 2;
    yield;
  }
  if (!got.length) return JSON.parse(text);
  const mark = Math.random() + 1;
  let all;
  try {
    all = JSON.parse(text.slice(0, at + key.length) + mark + ',' + text.slice(from));
  } catch (e) {
    all = null;
  }
  const es = entriesOf(all);
  if (!es || es[0] !== mark) return JSON.parse(text);
  for (let i = 1; i < es.length; i++) got.push(es[i]);
  if (all.data && typeof all.data === 'object' && all.data.entries === es) all.data.entries = got;
  else all.entries = got;
  return all;
}

// The entries array of a ledger, or of the host's reply that carries one, as parsed.
function entriesOf(x) {
  if (!x || typeof x !== 'object') return null;
  const d = x.data && typeof x.data === 'object' && Array.isArray(x.data.entries) ? x.data : x;
  return Array.isArray(d.entries) ? d.entries : null;
}
