// What the page works out about a person's keys: when the keys typed before a close
// have all reached the page, and which keys a new question does not take as its answer.

// Waits for the keys typed before a close to reach the page. `count()` gives the
// keydowns seen so far; `handed`, where the desktop counts them, the key presses it has
// handed to the page, one at a time as the page takes them. The wait ends once all of
// them have arrived. Where the desktop does not count, it ends once no key has arrived
// for `quietRounds` rounds of `interval` ms; where it does, a pause ends it only after
// `countedQuietRounds` (a loaded desktop may hand keys over late, and a key that never
// shows as a keydown must not hold the question long). At most after `limit` ms (a key
// held down).
export async function untilKeysSettle(count, handed, {
  sleep, now, interval = 120, quietRounds = 2, countedQuietRounds = 25, limit = 60000,
}) {
  const counted = typeof handed === "number";
  const rounds = counted ? countedQuietRounds : quietRounds;
  const start = now();
  let seen = count();
  let quiet = 0;
  while (!(counted && seen >= handed) && quiet < rounds && now() - start < limit) {
    await sleep(interval);
    const current = count();
    quiet = current === seen ? quiet + 1 : 0;
    seen = current;
  }
}

// The keys a question ignores: every key pressed within `span` ms of the moment it was
// shown (`arm`), and the release of such a key whenever it comes, so that a key meant
// for the editor never answers the question it ran into.
export function createKeyGuard(now, span = 500) {
  let armedAt = -Infinity;
  const held = new Set();
  return {
    arm() {
      armedAt = now();
      held.clear();
    },
    // Whether `event` ({type, code}) is to be ignored.
    blocks({ type, code }) {
      if (type === "keydown" && now() - armedAt < span) held.add(code);
      if (!held.has(code)) return false;
      if (type === "keyup") held.delete(code);
      return true;
    },
  };
}
