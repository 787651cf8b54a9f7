// What every screen shares: switching screens, the notice line for errors and
// confirmations, questions to the user, and running a command from a button.
import { byId, el, fill } from "./dom.js";
import { errorText } from "./lib/errors.js";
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

const question = byId("question");
const questionText = byId("question-text");
const questionChoices = byId("question-choices");
let answerOpenQuestion = null;
// Keys pressed in a question's first half second were meant for what was there before
// it (the editor, most often): none of them answers it.
const keyGuard = createKeyGuard(() => performance.now());

// Asks `text` with one button per choice ({value, label, kind}: "primary" or
// "danger") and gives the value of the one pressed; Escape, or a newer question that
// takes this one's place, gives "cancel".
export function ask(text, choices) {
  answerOpenQuestion?.("cancel");
  return new Promise((resolve) => {
    const answer = (value) => {
      if (answerOpenQuestion !== answer) return;
      answerOpenQuestion = null;
      question.close();
      resolve(value);
    };
    answerOpenQuestion = answer;
    questionText.textContent = text;
    fill(questionChoices, choices.map(({ value, label, kind }) =>
      el("button", { type: "button", class: kind, dataset: { choice: value }, onclick: () => answer(value) }, label)));
    if (!question.open) question.showModal();
    keyGuard.arm();
    questionChoices.querySelector("button")?.focus();
  });
}

export function questionOpen() {
  return answerOpenQuestion !== null;
}

for (const type of ["keydown", "keypress", "keyup"]) {
  document.addEventListener(type, (event) => {
    if (!question.open || !keyGuard.blocks(event)) return;
    event.preventDefault();
    event.stopPropagation();
  }, true);
}

question.addEventListener("cancel", (event) => {
  event.preventDefault();
  if (keyGuard.blocks({ type: "cancel", code: "Escape" })) return;
  answerOpenQuestion?.("cancel");
});
