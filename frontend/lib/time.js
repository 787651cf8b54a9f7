// Time stamps from the back end (RFC 3339, UTC) shown in the user's local time, written
// as the interface language writes dates.
import { currentLanguage } from "./i18n.js";

function localTime(stamp, timeStyle) {
  if (!stamp) return "";
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return String(stamp);
  return date.toLocaleString(currentLanguage(), { dateStyle: "medium", timeStyle });
}

// To the minute.
export function shortTime(stamp) {
  return localTime(stamp, "short");
}

// To the second, for saved versions: several saves in one minute each show a time of
// their own.
export function secondsTime(stamp) {
  return localTime(stamp, "medium");
}
