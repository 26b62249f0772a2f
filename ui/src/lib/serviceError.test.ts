import { describe, expect, it } from "vitest";
import { errorMessage, formatErrorWithHint } from "./errors";
import { CommandFailure } from "./ipc";
import { accessAdvice, resetTime, serviceErrorText } from "./serviceError";

// 2026-03-02 10:00:00 on the test's own clock; the reset times below are counted from it.
const NOW = new Date(2026, 2, 2, 10, 0, 0);
const at = (minutesFromNow: number) => Math.floor(NOW.getTime() / 1000) + minutesFromNow * 60;

/** A refusal as the core answers it, after the transport has wrapped it. */
const refused = (code: string, message: string, details?: unknown) =>
  new CommandFailure("list_issues", details === undefined ? { code, message } : { code, message, details });

describe("a refused GitHub call, as every panel and toast words it", () => {
  it.each([
    [
      "a rejected token",
      refused("AUTH_ERROR", "Failed to list issues: HTTP 401: Bad credentials", { httpStatus: 401 }),
      "Failed to list issues: HTTP 401: Bad credentials",
      "token",
    ],
    [
      "a used-up rate limit says when it lifts",
      refused("INTERNAL", "HTTP 403: API rate limit exceeded for user ID 1.", { httpStatus: 403, rateLimitReset: at(12) }),
      "HTTP 403: API rate limit exceeded for user ID 1. The rate limit resets at 10:12 (in 12 min).",
      "rate-limit",
    ],
    [
      "a secondary limit's wait of over an hour",
      refused("INTERNAL", "HTTP 429: You have exceeded a secondary rate limit", { httpStatus: 429, rateLimitReset: at(65) }),
      "HTTP 429: You have exceeded a secondary rate limit. The rate limit resets at 11:05 (in 1 h 5 min).",
      "rate-limit",
    ],
    [
      "a missing permission",
      refused("INTERNAL", "Failed to fetch notifications: HTTP 403: Resource not accessible by personal access token", { httpStatus: 403 }),
      "Failed to fetch notifications: HTTP 403: Resource not accessible by personal access token",
      "access",
    ],
    ["not found", refused("INTERNAL", "HTTP 404: Not Found", { httpStatus: 404 }), "HTTP 404: Not Found", null],
    [
      "a validation failure keeps GitHub's reasons",
      refused("INTERNAL", "HTTP 422: Validation Failed: A pull request already exists for octo:feature.", { httpStatus: 422 }),
      "HTTP 422: Validation Failed: A pull request already exists for octo:feature.",
      null,
    ],
    ["a proxy's page is its status line", refused("INTERNAL", "HTTP 502: Bad Gateway", { httpStatus: 502 }), "HTTP 502: Bad Gateway", null],
    [
      "no answer at all",
      refused("NETWORK_ERROR", "REST GET failed: Couldn't connect to server"),
      "REST GET failed: Couldn't connect to server",
      null,
    ],
    ["a plain refusal text", "Command list_issues not found", "Command list_issues not found", null],
    // A reset already past (a clock behind GitHub's) names the time without a wait.
    [
      "a reset in the past",
      refused("INTERNAL", "HTTP 403: API rate limit exceeded", { httpStatus: 403, rateLimitReset: at(-3) }),
      "HTTP 403: API rate limit exceeded. The rate limit resets at 09:57.",
      "rate-limit",
    ],
  ])("%s", (_, error, text, advice) => {
    expect(serviceErrorText(typeof error === "string" ? error : error.message, error, NOW)).toBe(text);
    expect(accessAdvice(error)).toBe(advice);
  });

  it("reaches the shared helpers, so toasts and inline errors read the same", () => {
    const limit = refused("INTERNAL", "HTTP 403: API rate limit exceeded", { httpStatus: 403, rateLimitReset: at(30) });
    expect(errorMessage(limit)).toMatch(/^HTTP 403: API rate limit exceeded\. The rate limit resets at \d\d:\d\d/);
    expect(formatErrorWithHint(limit).split("\n")[0]).toBe(errorMessage(limit));
    const denied = refused("AUTH_ERROR", "HTTP 401: Bad credentials", { httpStatus: 401 });
    expect(formatErrorWithHint(denied)).toBe("HTTP 401: Bad credentials\nCheck your credentials in Settings → Credentials.");
  });

  it("counts the wait in whole minutes, rounded up", () => {
    expect(resetTime(at(0) + 1, NOW)).toBe("10:00 (in 1 min)");
    expect(resetTime(at(60), NOW)).toBe("11:00 (in 1 h)");
  });
});
