// How long ago something happened, in the short form the lists use.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/**
 * "just now" under a minute (and for times ahead of the clock), then minutes, hours, days
 * under 30 days, 30-day months under 12, and 365-day years.
 */
export function relativeTime(thenMs: number, nowMs: number = Date.now()): string {
  const elapsed = nowMs - thenMs;
  if (!Number.isFinite(elapsed) || elapsed < MINUTE) return "just now";
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`;
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h ago`;
  const days = Math.floor(elapsed / DAY);
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  // 360 to 364 days are twelve months but not yet a 365-day year: still "1y", never "0y".
  return `${Math.max(1, Math.floor(days / 365))}y ago`;
}
