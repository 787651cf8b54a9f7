// Time stamps from the back end (RFC 3339, UTC) shown in the user's local time.
export function shortTime(stamp) {
  if (!stamp) return "";
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return String(stamp);
  return date.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}
