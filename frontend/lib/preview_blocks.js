// The preview as a list of rendered blocks, each standing for the source lines
// [from, to): which blocks changed between two renderings, and where a source line is in
// the preview and back, for scrolling the two sides together.

// The blocks of `after` that differ from those of `before` (lists of HTML texts): the
// unchanged ones at the start and at the end are kept, and `deleteCount` blocks from
// `start` on give way to `insertCount` new ones.
export function changedSpan(before, after) {
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start += 1;
  let same = 0;
  while (same < before.length - start && same < after.length - start &&
    before[before.length - 1 - same] === after[after.length - 1 - same]) same += 1;
  return { start, deleteCount: before.length - start - same, insertCount: after.length - start - same };
}

// The last index i in [0, count) for which `isAtOrBefore(i)` holds, -1 for none; the
// indices for which it holds come first.
function lastAtOrBefore(count, isAtOrBefore) {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (isAtOrBefore(middle)) low = middle + 1;
    else high = middle;
  }
  return low - 1;
}

const share = (value, from, to) => (to > from ? Math.min(1, Math.max(0, (value - from) / (to - from))) : 0);

// The preview's knots, where a source line and an offset in the preview are known to
// meet: its start, each block's first line at its top and its end line at its bottom,
// and its end. Between two knots, lines are spread evenly over the pixels.
//   ranges: the blocks' source lines, [from0, to0, from1, to1, ...] in order;
//   box(i): the block's {top, bottom} in the preview (measured only when asked for);
//   end: the preview's height; lines: the source's line count.
function knots(ranges, box, end, lines) {
  const count = ranges.length + 2;
  const line = (k) => (k === 0 ? 0 : k === count - 1 ? lines : ranges[k - 1]);
  const offset = (k) => {
    if (k === 0 || k === count - 1) return k === 0 ? 0 : end;
    const edges = box((k - 1) >> 1);
    return k % 2 ? edges.top : edges.bottom;
  };
  return { count, line, offset };
}

// The `to` of `value` on the `from` side, between the knots around it.
function across({ count }, from, to, value) {
  const k = lastAtOrBefore(count, (j) => from(j) <= value);
  if (k < 0) return to(0);
  if (k === count - 1) return to(k);
  return to(k) + share(value, from(k), from(k + 1)) * (to(k + 1) - to(k));
}

// The source line (fractional, from 0) shown at `offset` pixels into the preview.
export function lineAtOffset(ranges, box, end, lines, offset) {
  const at = knots(ranges, box, end, lines);
  return across(at, at.offset, at.line, offset);
}

// The offset in the preview at which the source line `line` (fractional) shows.
export function offsetOfLine(ranges, box, end, lines, line) {
  const at = knots(ranges, box, end, lines);
  return across(at, at.line, at.offset, line);
}
