// The count beside the editor: the article's words and characters. Chinese, Japanese
// and Korean text counts a word per character, as those languages are counted; other
// text counts its runs of letters and digits (an apostrophe or a hyphen between them
// keeps them one word). Characters are every character but white space.

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/gu;
const WORD = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu;
const SPACE = /\s/u;

function occurrences(text, pattern) {
  let count = 0;
  pattern.lastIndex = 0;
  while (pattern.exec(text)) count += 1;
  return count;
}

export function countText(text) {
  const cjk = occurrences(text, CJK);
  const words = cjk + occurrences(text.replace(CJK, " "), WORD);
  let characters = 0;
  for (const character of text) if (!SPACE.test(character)) characters += 1;
  return { words, characters };
}
