// How a refusal by GitHub (or the AI service) reads on the page. The core sends one line with
// the status and the service's own message ("HTTP 403: API rate limit exceeded…"), and typed
// details: `httpStatus`, and for a rate limit `rateLimitReset` (seconds since the epoch). This
// is the one place that turns those details into words, so every panel and toast says the same
// thing about the same answer.

import { isCommandError } from "./ipc";
import type { ServiceFailureDetails } from "./types";

export interface ServiceDetails {
  httpStatus: number | null;
  /** When the rate limit that refused the call lifts, in seconds since the epoch. */
  rateLimitReset: number | null;
}

const numberOr = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

/** The status and rate-limit reset a failure carries, or null for one that carries neither. */
export function serviceDetails(error: unknown): ServiceDetails | null {
  if (!isCommandError(error)) return null;
  const details = error.details;
  if (typeof details !== "object" || details === null) return null;
  // ServiceFailureDetails, or AutoMergeRefusalDetails which carry the same two fields.
  const { httpStatus, rateLimitReset } = details as Partial<ServiceFailureDetails>;
  const found = { httpStatus: numberOr(httpStatus), rateLimitReset: numberOr(rateLimitReset) };
  return found.httpStatus === null && found.rateLimitReset === null ? null : found;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "14:05 (in 12 min)": when a limit lifts, on the user's clock, and how long that is from `now`. */
export function resetTime(resetSeconds: number, now: Date): string {
  const at = new Date(resetSeconds * 1000);
  const clock = `${two(at.getHours())}:${two(at.getMinutes())}`;
  const minutes = Math.ceil((at.getTime() - now.getTime()) / 60_000);
  if (minutes <= 0) return clock;
  if (minutes < 60) return `${clock} (in ${minutes} min)`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return `${clock} (in ${hours} h${rest > 0 ? ` ${rest} min` : ""})`;
}

/**
 * A failure as one line: the core's message, and for a rate limit when it lifts. A failure
 * without details (a git error, a plain text) reads as its message alone.
 */
export function serviceErrorText(message: string, error: unknown, now: Date = new Date()): string {
  const details = serviceDetails(error);
  if (details?.rateLimitReset == null) return message;
  const stop = /[.!?]$/.test(message) ? "" : ".";
  return `${message}${stop} The rate limit resets at ${resetTime(details.rateLimitReset, now)}.`;
}

/**
 * What a refused GitHub call asks of the user: "token" for a token GitHub rejected (401),
 * "rate-limit" for a used-up limit (waiting is all there is to it), "access" for another 403
 * (the token lacks a scope or permission), null for anything else.
 */
export type AccessAdvice = "token" | "rate-limit" | "access" | null;

export function accessAdvice(error: unknown): AccessAdvice {
  const details = serviceDetails(error);
  if (details === null) return null;
  if (details.httpStatus === 401) return "token";
  if (details.rateLimitReset !== null) return "rate-limit";
  if (details.httpStatus === 403) return "access";
  return null;
}
