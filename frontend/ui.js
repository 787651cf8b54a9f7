// What every screen shares: switching screens, the notice line for errors and
// confirmations, questions to the user, and running a command from a button.
import { byId, el, fill } from "./dom.js";
import { errorText } from "./lib/errors.js";
import { onLanguageChange } from "./lib/i18n.js";
import { createKeyGuard } from "./lib/keys.js";

const screens = new Map(); // name -> {onShow}
const notice = byId("notice");
const noticeText = byId("notice-text");
byId("notice-close").addEventListener("click", () => { notice.hidden = true; });

export function registerScreen(name, onShow = () => {}) {
  screens.set(name, { onShow });
}

export function showScreen(name) {
  if (!screens.has(name)) return;
  for (const button of document.querySelectorAll("#nav [data-view]")) {
    if (button.dataset.view === name) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }
  for (const view of document.querySelectorAll("main > .view")) view.hidden = view.id !== `view-${name}`;
  screens.get(name).onShow();
}

export function currentScreen() {
  return document.querySelector("#nav [aria-current=page]")?.dataset.view ?? "articles";
}

// A notice answers one action, its topic ("workspace", "article-save" ...): the next
// success of that action takes its error down, and leaves the errors of others up.
let noticeTopic = null;

// A confirmation goes after a few seconds, once it has been read; an error stays up.
export const INFO_NOTICE_MS = 6000;
let fading = null;

function showNotice(kind, text, topic) {
  clearTimeout(fading);
  notice.dataset.kind = kind;
  noticeText.textContent = text;
  notice.hidden = false;
  noticeTopic = topic;
}

// An error as the command gave it.
export function report(error, topic = null) {
  showNotice("error", errorText(error), topic);
}

export function inform(text) {
  showNotice("info", text, null);
  fading = setTimeout(clearNotice, INFO_NOTICE_MS);
}

export function clearNotice() {
  notice.hidden = true;
}

// The action `topic` succeeded: the error it left up is answered.
export function succeeded(topic) {
  if (topic !== null && topic === noticeTopic && notice.dataset.kind === "error") clearNotice();
}

// Runs `action` (which returns a promise) with `button` disabled meanwhile; a failure
// is reported and given back as undefined. `topic` names the action (by default the
// button's id).
export async function attempt(action, button = null, topic = button?.id || null) {
  if (button) button.disabled = true;
  try {
    const result = await action();
    succeeded(topic);
    return result;
  } catch (error) {
    report(error, topic);
    return undefined;
  } finally {
    if (button) button.disabled = false;
  }
}

// ---- questions ----
//
// A question the writer's own action raised (closing, switching, deleting ...) is a
// dialog that takes the focus, on the choice that keeps the writer's text (Cancel). A
// question the writer did not ask for (a file changed on disk, a kept text offered)
// waits in a bar above the page and leaves the keyboard where it is: the writer's keys
// go on into the editor, and the bar is answered by a click, or by Tab to it and Enter.
// No key that types text (a letter, a digit, Space, punctuation) answers a question.

const dialog = {
  element: byId("question"),
  text: byId("question-text"),
  choices: byId("question-choices"),
};
const bar = {
  element: byId("question-bar"),
  text: byId("question-bar-text"),
  choices: byId("question-bar-choices"),
};
let answerOpenQuestion = null;
let openKind = null; // "dialog" or "bar" while a question waits
let redrawOpenQuestion = null; // draws its text and labels anew, in the language spoken now
// Keys pressed in a dialog's first half second were meant for what was there before
// it (the editor, most often): none of them answers it.
const keyGuard = createKeyGuard(() => performance.now());

// A question's text or a choice's label: a text, or a function that gives it in the
// language spoken when it is drawn.
const wording = (words) => (typeof words === "function" ? words() : words);

function choiceButtons(choices, answer, keepFocus) {
  return choices.map(({ value, kind }) => el("button", {
    type: "button",
    class: kind,
    dataset: { choice: value },
    onclick: () => answer(value),
    // A click on the bar leaves the focus where the writer was typing.
    onmousedown: keepFocus ? (event) => event.preventDefault() : null,
  }));
}

function closeQuestion(kind) {
  if (kind === "dialog") dialog.element.close();
  else bar.element.hidden = true;
}

// Asks `text` with one button per choice ({value, label, kind}: "primary" or "danger")
// and gives the value of the one pressed. A text and labels given as functions follow
// a change of the language while the question waits (a bar waits as long as the writer
// leaves it). `unasked`: the writer did not ask for it (a bar that leaves the focus
// alone). Escape in the dialog, or a newer question that takes this one's place, gives
// "cancel"; so does at once a question nobody asked for while a dialog waits.
export function ask(text, choices, { unasked = false } = {}) {
  // The writer is answering a question of their own: one they did not ask for waits
  // for another time.
  if (unasked && openKind === "dialog") return Promise.resolve("cancel");
  answerOpenQuestion?.("cancel");
  const kind = unasked ? "bar" : "dialog";
  const place = unasked ? bar : dialog;
  return new Promise((resolve) => {
    const answer = (value) => {
      if (answerOpenQuestion !== answer) return;
      answerOpenQuestion = null;
      openKind = null;
      redrawOpenQuestion = null;
      closeQuestion(kind);
      resolve(value);
    };
    answerOpenQuestion = answer;
    openKind = kind;
    fill(place.choices, choiceButtons(choices, answer, unasked));
    redrawOpenQuestion = () => {
      place.text.textContent = wording(text);
      choices.forEach(({ label }, index) => { place.choices.children[index].textContent = wording(label); });
    };
    redrawOpenQuestion();
    if (unasked) {
      bar.element.hidden = false;
      return;
    }
    if (!dialog.element.open) dialog.element.showModal();
    keyGuard.arm();
    const keeps = dialog.choices.querySelector('[data-choice="cancel"]') ?? dialog.choices.querySelector("button");
    keeps?.focus();
  });
}

// Whether a dialog waits for the writer (a bar leaves the page to the writer).
export function questionOpen() {
  return openKind === "dialog";
}

// A key that types text, as a printable key gives it (Space among them).
function typesText(event) {
  return event.key?.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
}

for (const type of ["keydown", "keypress", "keyup"]) {
  document.addEventListener(type, (event) => {
    const inQuestion = dialog.element.contains(event.target) || bar.element.contains(event.target);
    const blocked = (dialog.element.open && keyGuard.blocks(event)) || (inQuestion && typesText(event));
    if (!blocked) return;
    event.preventDefault();
    event.stopPropagation();
  }, true);
}

onLanguageChange(() => redrawOpenQuestion?.());

dialog.element.addEventListener("cancel", (event) => {
  event.preventDefault();
  if (keyGuard.blocks({ type: "cancel", code: "Escape" })) return;
  answerOpenQuestion?.("cancel");
});
