// Addresses that come from GitHub (or whoever answers in its place) and go to the system opener:
// only web pages, never a scheme that would run or open something else.

/** Whether `url` is an http or https address. */
export function isWebUrl(url: string | null | undefined): url is string {
  if (!url) return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "https:" || parsed.protocol === "http:";
  } catch {
    return false;
  }
}
