// A list of entries, each a button in an <li>, that the keyboard reaches as one Tab
// stop: the entry last reached holds the list's only tabindex 0, the arrow keys, Home
// and End move among the entries, Enter and Space do what a click does.
//
// Only the entries from the top to a little past the view are in the page, more as the
// view or the keys come to them: showing a list of thousands costs what the view shows.
import { el, fill } from "../dom.js";

// How many entries go into the page at a time, and how far below the view it holds
// them, in heights of the view.
const PLACED_AT_ONCE = 60;
const SCREENS_AHEAD = 1;

export class EntryList {
  // `root`: the list's element; `draw(entry)`: the entry's button; `keyOf(entry)`: what
  // names the entry across redraws.
  constructor(root, draw, keyOf) {
    Object.assign(this, { root, draw, keyOf, entries: [], buttons: [], active: -1 });
    root.addEventListener("keydown", (event) => this.onKey(event));
    root.addEventListener("scroll", () => this.placeAhead());
    root.addEventListener("focusin", (event) => {
      const at = this.buttons.indexOf(event.target);
      if (at >= 0) this.reach(at);
    });
  }

  // Shows `entries`, or `emptyText` when there are none. The entry reached before is
  // still the one reached when it is among them, and keeps the focus it had.
  show(entries, emptyText) {
    const hadFocus = this.root.contains(document.activeElement);
    const before = this.active >= 0 ? this.keyOf(this.entries[this.active]) : null;
    this.entries = entries;
    this.buttons = [];
    this.active = -1;
    if (entries.length === 0) {
      fill(this.root, el("li", { class: "muted", text: emptyText }));
      return;
    }
    fill(this.root);
    const kept = before === null ? -1 : entries.findIndex((entry) => this.keyOf(entry) === before);
    this.placeUpTo(Math.max(kept, 0));
    this.placeAhead();
    this.reach(Math.max(kept, 0));
    if (hadFocus) this.buttons[this.active].focus();
  }

  // Shows nothing at all.
  clear() {
    Object.assign(this, { entries: [], buttons: [], active: -1 });
    fill(this.root);
  }

  // Puts the list's focus on the entry reached; false when the list has none.
  focus() {
    if (this.active < 0) return false;
    this.buttons[this.active].focus();
    return true;
  }

  // Clicks the entry reached, as Enter on it would.
  activate() {
    if (this.active >= 0) this.buttons[this.active].click();
  }

  // The page holds the list from its top to at least entry `index`.
  placeUpTo(index) {
    while (this.buttons.length <= index) this.place();
  }

  place() {
    const from = this.buttons.length;
    const items = this.entries.slice(from, from + PLACED_AT_ONCE).map((entry) => {
      const button = this.draw(entry);
      button.tabIndex = -1;
      this.buttons.push(button);
      return el("li", {}, button);
    });
    this.root.append(...items);
  }

  // Takes in entries until the page holds SCREENS_AHEAD views' height below the view.
  placeAhead() {
    const { root } = this;
    while (this.buttons.length < this.entries.length &&
      root.scrollHeight - root.scrollTop - root.clientHeight < SCREENS_AHEAD * root.clientHeight) {
      this.place();
    }
  }

  reach(index) {
    if (this.active >= 0 && this.buttons[this.active]) this.buttons[this.active].tabIndex = -1;
    this.active = index;
    this.buttons[index].tabIndex = 0;
  }

  move(index) {
    const to = Math.min(Math.max(index, 0), this.entries.length - 1);
    this.placeUpTo(to);
    this.reach(to);
    this.buttons[to].focus();
  }

  onKey(event) {
    if (this.buttons.indexOf(event.target) < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const steps = { ArrowDown: this.active + 1, ArrowUp: this.active - 1, Home: 0, End: this.entries.length - 1 };
    if (!(event.key in steps)) return;
    event.preventDefault();
    this.move(steps[event.key]);
  }
}
