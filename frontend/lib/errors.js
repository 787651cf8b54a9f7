// Command errors reach the page as the back end gives them: usually a string, at times
// a value of another kind. Shown as they are, never swallowed.
export function errorText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
