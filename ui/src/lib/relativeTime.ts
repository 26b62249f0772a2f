// How long ago something happened, in the short form the lists, the toolbar and the stashes
// use ("5m ago", "3h ago", "2d ago"). The words are Intl's English narrow form; "just now" is
// ours, where Intl would say "0s ago" or, with numeric "auto", "now" (and "yesterday" or
// "last mo." where the lists keep counting).

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const words = new Intl.RelativeTimeFormat("en", { style: "narrow", numeric: "always" });

export interface RelativeTimeOptions {
  /** The largest unit counted: "day" keeps counting days ("400d ago"). Default "year". */
  largestUnit?: "day" | "year";
}

/**
 * "just now" under a minute (and for times ahead of the clock or not known), then minutes,
 * hours, days under 30 days, 30-day months under 12, and 365-day years.
 */
export function relativeTime(thenMs: number, nowMs: number = Date.now(), options: RelativeTimeOptions = {}): string {
  const elapsed = nowMs - thenMs;
  if (!Number.isFinite(elapsed) || elapsed < MINUTE) return "just now";
  if (elapsed < HOUR) return words.format(-Math.floor(elapsed / MINUTE), "minute");
  if (elapsed < DAY) return words.format(-Math.floor(elapsed / HOUR), "hour");
  const days = Math.floor(elapsed / DAY);
  if (days < 30 || options.largestUnit === "day") return words.format(-days, "day");
  const months = Math.floor(days / 30);
  if (months < 12) return words.format(-months, "month");
  // 360 to 364 days are twelve months but not yet a 365-day year: still "1y", never "0y".
  return words.format(-Math.max(1, Math.floor(days / 365)), "year");
}
