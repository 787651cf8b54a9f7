// The page's side of the recovery copy: while the editor holds unsaved text, its state
// goes to the back end `delay` ms after the last change (and at once when asked), so
// that a crash, a kill or a hung page loses at most that last moment of typing. Half a
// second of waiting for more keys leaves the other half of a second for the copy to
// reach the disk, so that text typed a second before a kill is in it. While the keys
// keep coming it goes at least every `longest` ms: a send of a book chapter holds the
// page for tens of milliseconds, which a writer would feel twice a second.

// A keeper over `snapshot()` (the editor's state as a copy, or null when there is
// nothing unsaved), `keep(copy)` (gives a promise of whether it was kept) and the timers
// `setTimeout` / `clearTimeout` with their clock `now`. The state is taken when it is sent, so a send always
// carries the newest text, and a send due after the text was saved sends nothing. One
// send at a time: a send asked for while one is on its way waits for it (a large text
// on a slow disk must not pile sends up behind each other), and a state the last send
// kept is not sent again.
const PAGE_TIMERS = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (id) => clearTimeout(id),
  now: () => performance.now(),
};

export function createKeeper({ snapshot, keep, delay = 500, longest = 3000, timers = PAGE_TIMERS }) {
  let timer = null;
  let firstChange = null; // when the first change not yet sent came
  let sending = null; // the send on its way
  let next = null; // the send that waits for it
  let kept = null; // the copy the last send kept

  function cancel() {
    firstChange = null;
    if (timer === null) return;
    timers.clearTimeout(timer);
    timer = null;
  }

  function send() {
    const copy = snapshot();
    if (!copy || (kept !== null && sameCopy(copy, kept))) return Promise.resolve();
    sending = Promise.resolve(keep(copy)).then((done) => {
      kept = done ? copy : null;
    }, () => { kept = null; }).finally(() => { sending = null; });
    return sending;
  }

  function keepNow() {
    cancel();
    if (!sending) return send();
    next ??= sending.then(() => {
      next = null;
      return send();
    });
    return next;
  }

  return {
    // The editor changed: the change is sent once no other has come for `delay`, or
    // `longest` after the first change not yet sent.
    changed() {
      const now = timers.now();
      firstChange ??= now;
      if (timer !== null) timers.clearTimeout(timer);
      timer = timers.setTimeout(keepNow, Math.min(delay, firstChange + longest - now));
    },
    keepNow,
    // The copy was removed: the next send keeps the state whatever the last one kept.
    forgotten() {
      kept = null;
    },
  };
}

function sameCopy(a, b) {
  const fields = Object.keys({ ...a.fields, ...b.fields });
  return a.relativePath === b.relativePath && a.body === b.body &&
    JSON.stringify(a.readFrom) === JSON.stringify(b.readFrom) &&
    fields.every((key) => a.fields?.[key] === b.fields?.[key]);
}

// The question that offers a copy back; `time` shows its keptAt.
export function offerText(copy, time) {
  return `${copy.relativePath} has text that was not saved, kept ${time(copy.keptAt)}. ` +
    "Restore it into the editor?";
}

// Whether a copy holds nothing that the article on disk lacks: its body and every
// field as `fields` (the editor's fields of the article as read) hold them.
export function sameAsArticle(copy, body, fields) {
  return copy.body === body && Object.entries(copy.fields).every(([key, value]) => (fields[key] ?? "") === value);
}
