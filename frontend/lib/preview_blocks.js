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

// The source line (fractional, from 0) shown at `offset` pixels into the preview.
//   ranges: the blocks' source lines, [from0, to0, from1, to1, ...] in order;
//   box(i): the block's {top, bottom} in the preview; end: the preview's height;
//   lines: the source's line count.
// Within a block the lines are spread evenly over its height; a gap between blocks (a
// margin) stands for the source lines between them.
export function lineAtOffset(ranges, box, end, lines, offset) {
  const count = ranges.length / 2;
  if (count === 0) return share(offset, 0, end) * lines;
  const i = lastAtOrBefore(count, (j) => box(j).top <= offset);
  if (i < 0) return share(offset, 0, box(0).top) * ranges[0];
  const { top, bottom } = box(i);
  const from = ranges[2 * i];
  const to = ranges[2 * i + 1];
  if (offset < bottom) return from + share(offset, top, bottom) * (to - from);
  const [nextTop, nextLine] = i + 1 < count ? [box(i + 1).top, ranges[2 * i + 2]] : [end, lines];
  return to + share(offset, bottom, nextTop) * (nextLine - to);
}

// The offset in the preview at which the source line `line` (fractional) shows: the
// inverse of lineAtOffset.
export function offsetOfLine(ranges, box, end, lines, line) {
  const count = ranges.length / 2;
  if (count === 0) return share(line, 0, lines) * end;
  const i = lastAtOrBefore(count, (j) => ranges[2 * j] <= line);
  if (i < 0) return share(line, 0, ranges[0]) * box(0).top;
  const { top, bottom } = box(i);
  const from = ranges[2 * i];
  const to = ranges[2 * i + 1];
  if (line < to) return top + share(line, from, to) * (bottom - top);
  const [nextTop, nextLine] = i + 1 < count ? [box(i + 1).top, ranges[2 * i + 2]] : [end, lines];
  return bottom + share(line, to, nextLine) * (nextTop - bottom);
}
