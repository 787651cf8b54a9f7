// Checks of the style values the settings hold (colours, sizes, font lists), which come
// from a file the writer or another program may have written: a value that passes is a
// single CSS value that cannot end its declaration or its rule, and is put into a style
// sheet or a style attribute as it is; one that does not pass is not used.

// A hex colour, a colour function of numbers, or a colour's name.
const COLOR = /^(?:#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})|(?:rgb|rgba|hsl|hsla)\([\d\s.,%/+-]+\)|[a-z]{3,30})$/i;
// A length with its unit.
const LENGTH = /^\d{1,4}(?:\.\d{1,4})?(?:px|pt|em|rem|%)$/;
// A font list: names of letters, digits, blanks, dots and dashes, each bare or quoted.
const FAMILY = /^\s*(?:[\p{L}\p{N} ._-]+|"[\p{L}\p{N} ._-]+"|'[\p{L}\p{N} ._-]+')\s*$/u;

export function isColor(value) {
  return typeof value === "string" && COLOR.test(value.trim());
}

export function isLength(value) {
  return typeof value === "string" && LENGTH.test(value.trim());
}

export function isFontFamily(value) {
  return typeof value === "string" && value.trim() !== "" && value.length <= 1000 &&
    value.split(",").every((family) => FAMILY.test(family));
}
