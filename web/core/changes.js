// Tests of whether a list of frozen records changed since it was last seen.

// Whether every record of list is frozen: then not one value in them can change while they are
// kept (a value that is no object cannot change at all).
export function frozen(list) {
  for (let i = 0; i < list.length; i++) if (!Object.isFrozen(list[i])) return false;
  return true;
}

// Whether list holds the very records of was from its position at on.
export function sameAt(list, at, was) {
  for (let i = 0; i < was.length; i++) if (list[at + i] !== was[i]) return false;
  return true;
}

// Whether list begins with the very records of was.
export function begins(list, was) {
  if (list.length < was.length) return false;
  for (let i = 0; i < was.length; i++) if (list[i] !== was[i]) return false;
  return true;
}

function same(list, was) {
  return list.length === was.length && begins(list, was);
}

// A test of whether a list of records changed since the call before: false while it holds the
// very frozen records it held then, in order.
export function changes() {
  let was = null;
  return function (list) {
    if (was && same(list, was)) return false;
    was = frozen(list) ? list.slice() : null;
    return true;
  };
}
