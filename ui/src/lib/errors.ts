// How a failure is read, worded and shown: message and hint by error code, the error toast,
// the error history, and the page's own lines in the debug log (detail lines while debug
// logging is on, crash lines always).

import { createElement, type ReactNode } from "react";
import { toast } from "sonner";
import { ErrorToastBody } from "./ErrorToastBody";
import { call, isCommandError, type CommandError, type ErrorCode } from "./ipc";
import { serviceErrorText } from "./serviceError";
import { readFlag, readJson, setStorageFullReporter, writeJsonDeferred } from "./storage";
import type * as T from "./types";

export { isCommandError, type CommandError };

const HINTS: Partial<Record<ErrorCode, string>> = {
  NO_UPSTREAM: "Use Push → Set Upstream to configure tracking.",
  GIT_NOT_FOUND: "Install git or check your PATH in Settings → Environment.",
  LOCK_CONTENTION: "Another git process may be running. If not, delete the .git/index.lock file.",
  NETWORK_ERROR: "Check your internet connection and try again.",
  AUTH_ERROR: "Check your credentials in Settings → Credentials.",
  PERMISSION_DENIED: "Check file permissions or run with appropriate access.",
  DIRTY_WORKING_TREE: "Commit or stash your changes first.",
  CHECKOUT_CONFLICT: "Commit or stash your changes before switching branches.",
  IN_PROGRESS_OP: "Complete or abort the current operation first.",
  MERGE_CONFLICT: "Resolve conflicts in the Conflict view, then continue the operation.",
  BRANCH_NOT_FOUND: "The branch may have been deleted. Refresh your branch list.",
  DETACHED_HEAD: "Create a branch to save your work: Branch → New Branch from HEAD.",
  REPO_NOT_FOUND: "Check the repository path or re-add it in the sidebar.",
  IDENTITY_NOT_SET:
    'Run git config --global user.name "Your Name" and git config --global user.email "you@example.com", then commit again.',
};

/**
 * The text of a failure: a string itself, else a string `message` (with when a rate limit
 * lifts, for a refusal that says so), else its text form.
 */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return serviceErrorText(message, error);
  }
  return String(error);
}

export function errorCode(error: unknown): string | undefined {
  return isCommandError(error) ? error.code : undefined;
}

export function errorDetails(error: unknown): unknown {
  return isCommandError(error) ? error.details : undefined;
}

// ---- typed details ------------------------------------------------------------------------
// errors.json declares what `details` holds for each code and for the refusals a command
// shapes itself; the core's error_details_wire_test holds every error the core sends against
// those declarations. The readers below are the one place the page turns `unknown` into those
// types. Each field stays optional here: a command may add its own fields to a code's details
// (create_branch adds `createdBranch` to whatever the switch failed with), so a reader promises
// only that the fields it names have the declared types when present.

/** The details type of each code whose failures carry details from the core's shared mapping. */
export interface DetailsByCode {
  REPO_NOT_FOUND: T.RepoNotFoundDetails;
  BRANCH_NOT_FOUND: T.BranchNotFoundDetails;
  NO_UPSTREAM: T.NoUpstreamDetails;
  CHECKOUT_CONFLICT: T.CheckoutConflictDetails;
  MERGE_CONFLICT: T.MergeConflictDetails;
  DIRTY_WORKING_TREE: T.DirtyWorkingTreeDetails;
  STALE_INDEX_LOCK: T.StaleIndexLockDetails;
  IN_PROGRESS_OP: T.InProgressDetails;
  PERMISSION_DENIED: T.PermissionDeniedDetails;
}

function detailsRecord(error: unknown): Record<string, unknown> | null {
  const details = errorDetails(error);
  return typeof details === "object" && details !== null && !Array.isArray(details)
    ? (details as Record<string, unknown>)
    : null;
}

/** The details of a failure with `code`; null for another code or a failure without details. */
export function detailsOf<C extends keyof DetailsByCode>(error: unknown, code: C): Partial<DetailsByCode[C]> | null {
  return errorCode(error) === code ? (detailsRecord(error) as Partial<DetailsByCode[C]> | null) : null;
}

/** The details of a refusal a command shapes itself, told by the key only it sends; else null. */
function detailsWith<D>(error: unknown, key: keyof D & string): Partial<D> | null {
  const details = detailsRecord(error);
  return details !== null && key in details ? (details as Partial<D>) : null;
}

/** A push the remote refused (PushRefusalDetails), whatever git's code for it. */
export const pushRefusalDetails = (error: unknown) => detailsWith<T.PushRefusalDetails>(error, "rejected");

/** A branch on a remote not deleted (nor renamed away) for the commits it holds that the local side lacks (RemoteCommitsDetails). */
export const remoteCommitsDetails = (error: unknown) => detailsWith<T.RemoteCommitsDetails>(error, "remoteTip");

/** A branch create_branch made before the switch to it failed (CreatedBranchDetails). */
export const createdBranchDetails = (error: unknown) => detailsWith<T.CreatedBranchDetails>(error, "createdBranch");

/** A pull that kept the local changes in the stash (StashKeptDetails). */
export const stashKeptDetails = (error: unknown) => detailsWith<T.StashKeptDetails>(error, "popError");

/** A continue_operation that cannot go on for a reason other than conflicts (RebaseStopDetails). */
export const rebaseStopDetails = (error: unknown) => detailsWith<T.RebaseStopDetails>(error, "reason");

/** A failed enable_pr_auto_merge, with GitHub's refusal of auto-merge itself (AutoMergeRefusalDetails). */
export const autoMergeRefusalDetails = (error: unknown) => detailsWith<T.AutoMergeRefusalDetails>(error, "reason");

/** A file blame_file will not blame (BlameTooLargeDetails); null for any other failure. */
export function blameTooLargeDetails(error: unknown): Partial<T.BlameTooLargeDetails> | null {
  const details = detailsWith<T.BlameTooLargeDetails>(error, "reason");
  return details?.reason === "tooLarge" ? details : null;
}

export function errorHint(error: unknown): string | undefined {
  const code = errorCode(error);
  return code === undefined ? undefined : HINTS[code as ErrorCode];
}

export function formatErrorWithHint(error: unknown): string {
  const message = errorMessage(error);
  const hint = errorHint(error);
  return hint ? `${message}\n${hint}` : message;
}

/**
 * The one line worth reading in a failure's text. A message of one line is its own summary;
 * for git's multi-line report (progress, "hint:" advice, "To <url>") it is the first "fatal:"
 * or "error:" line, else the first line, without git's prefixes. Null when the message is a
 * single line already.
 */
export function errorSummary(message: string): string | null {
  const lines = message
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (lines.length <= 1) return null;
  const strip = (line: string) => line.replace(/^git failed:\s*/i, "").replace(/^(fatal|error):\s*/i, "");
  const chosen = lines.find((line) => /^(git failed:\s*)?(fatal|error):/i.test(line)) ?? lines[0];
  const text = strip(chosen) || strip(lines[0]) || lines[0];
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * The error toast: message and hint; a long git report is folded behind "Details". The toast
 * host measures a toast when its description changes, so unfolding shows the same toast (same
 * id) again with the other description rather than growing it in place.
 */
function showErrorToast(title: string, error: unknown): void {
  const message = errorMessage(error);
  const summary = errorSummary(message);
  if (summary === null) {
    toast.error(title, { description: formatErrorWithHint(error), duration: 10_000 });
    return;
  }
  const id = newId();
  const hint = errorHint(error);
  const show = (open: boolean) => {
    const description: ReactNode = createElement(ErrorToastBody, {
      summary,
      hint,
      raw: message,
      open,
      onToggle: () => show(!open),
    });
    toast.error(title, { id, description, duration: 10_000 });
  };
  show(false);
}

// ---- error history ---------------------------------------------------------------------

export interface ErrorHistoryEntry {
  id: string;
  timestamp: string;
  title: string;
  message?: string;
  code?: string;
  operation?: string;
  hint?: string;
  repoName?: string;
}

const HISTORY_KEY = "korvane:errorHistory";
const HISTORY_LIMIT = 100;

let history: ErrorHistoryEntry[] | null = null;
const historyListeners = new Set<() => void>();

function loadedHistory(): ErrorHistoryEntry[] {
  if (history === null) {
    const stored = readJson<unknown>(HISTORY_KEY, []);
    history = Array.isArray(stored) ? (stored as ErrorHistoryEntry[]) : [];
  }
  return history;
}

function historyChanged(): void {
  writeJsonDeferred(HISTORY_KEY, history);
  for (const listener of [...historyListeners]) listener();
}

/** The recorded errors, newest first. The array is replaced, never changed, on updates. */
export function errorHistory(): readonly ErrorHistoryEntry[] {
  return loadedHistory();
}

export function recordError(entry: ErrorHistoryEntry): void {
  history = [entry, ...loadedHistory()].slice(0, HISTORY_LIMIT);
  historyChanged();
}

export function clearErrorHistory(): void {
  history = [];
  historyChanged();
}

export function subscribeErrorHistory(listener: () => void): () => void {
  historyListeners.add(listener);
  return () => {
    historyListeners.delete(listener);
  };
}

/** Forgets the in-memory history so the next read comes from storage (tests only). */
export function resetErrorHistoryForTests(): void {
  history = null;
  historyListeners.clear();
}

export function newId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// ---- showing errors ----------------------------------------------------------------------

export interface ReportContext {
  repoName?: string;
}

/**
 * Records the failure in the error history without a toast: for a failure the view that made
 * the call shows in its own place (a read that failed, with the way to ask again).
 */
export function recordFailure(title: string, error?: unknown, context: ReportContext = {}): void {
  const entry: ErrorHistoryEntry = { id: newId(), timestamp: new Date().toISOString(), title };
  if (error !== undefined) entry.message = errorMessage(error);
  const code = errorCode(error);
  if (code !== undefined) entry.code = code;
  if (isCommandError(error) && typeof error.operation === "string") entry.operation = error.operation;
  const hint = errorHint(error);
  if (hint !== undefined) entry.hint = hint;
  if (context.repoName !== undefined) entry.repoName = context.repoName;
  recordError(entry);
}

/** Records the failure in the error history and shows it as an error toast. */
export function reportError(title: string, error?: unknown, context: ReportContext = {}): void {
  const hasError = error !== undefined;
  recordFailure(title, error, context);

  if (hasError) showErrorToast(title, error);
  else toast.error(title, { description: undefined, duration: 10_000 });
}

// Storage that stays full after every cache was given up loses what only this page knows.
export const STORAGE_FULL_TITLE = "Local storage is full";
export const STORAGE_FULL_MESSAGE =
  "Open tabs, workspaces and view settings can no longer be saved and will not be restored after a restart. Close tabs you do not need or clear the webview's storage.";
setStorageFullReporter(() => reportError(STORAGE_FULL_TITLE, STORAGE_FULL_MESSAGE));

export function notifyWarning(title: string, description?: string): void {
  toast.warning(title, { description });
}

export function notifySuccess(title: string, description?: string): void {
  toast.success(title, { description });
}

// ---- the page's debug-log lines ------------------------------------------------------------

export const DEBUG_LOGGING_KEY = "korvane:debugLogging";

/** The last "/"-separated segment of a path; the path itself when that is empty; "?" for none. */
export function repoNameOf(path: string | null | undefined): string {
  if (!path) return "?";
  const last = path.split("/").pop() ?? "";
  return last === "" ? path : last;
}

function logLine(category: string, message: string, data: unknown): string {
  let line = `[${new Date().toISOString()}] [${category}] ${message}`;
  if (data !== undefined) {
    try {
      line += ` ${JSON.stringify(data)}`;
    } catch {
      line += " [unserialisable data]";
    }
  }
  return line;
}

function appendLine(line: string): void {
  try {
    call("append_debug_log", { line, isDev: false }).catch(() => {});
  } catch {
    // Logging never fails the caller.
  }
}

/** One detail line in the debug log, only while debug logging is on. */
export function uiLog(category: string, message: string, data?: unknown): void {
  if (!readFlag(DEBUG_LOGGING_KEY)) return;
  appendLine(logLine(category, message, data));
}

/** Tells the core whether debug logging is on; failures are ignored. */
export function syncDebugLogging(): void {
  call("set_debug_logging", { enabled: readFlag(DEBUG_LOGGING_KEY), isDev: false }).catch(() => {});
}

const LOG_TEXT_LIMIT = 4000;

export function truncateForLog(text: string | null | undefined): string {
  if (!text) return "";
  return text.length > LOG_TEXT_LIMIT ? `${text.slice(0, LOG_TEXT_LIMIT)}…[truncated]` : text;
}

/** A crash line, sent whatever the debug-logging flag says. */
export function crashLog(source: string, message: string, data?: unknown): void {
  appendLine(logLine("crash", `${source}: ${message}`, data));
}

// ---- the stale index lock offer --------------------------------------------------------------

/** "59s", "2m", "60m", "2h" from `ageSeconds` (halves round up); "a while" without a number. */
export function staleLockAge(details: Partial<T.StaleIndexLockDetails> | null): string {
  const age: unknown = details?.ageSeconds;
  if (typeof age !== "number" || !Number.isFinite(age)) return "a while";
  if (age >= 3600) return `${Math.floor(age / 3600 + 0.5)}h`;
  if (age >= 60) return `${Math.floor(age / 60 + 0.5)}m`;
  return `${Math.round(age)}s`;
}

/**
 * Offers to remove a stale `.git/index.lock` and repeat the failed operation. Shown instead of
 * the ordinary error toast; not recorded in the history.
 */
export function offerStaleLockRemoval(error: unknown, repoPath: string | null | undefined, retry: () => unknown): void {
  if (!repoPath) return;
  toast.error("Stale .git/index.lock detected", {
    description: `A previous git operation left a lock behind (${staleLockAge(detailsOf(error, "STALE_INDEX_LOCK"))} old). Remove it and try again?`,
    duration: 15_000,
    action: {
      label: "Remove",
      onClick: () => {
        call("remove_stale_index_lock", { repoPath }).then(
          () => {
            notifySuccess("Lock removed");
            void retry();
          },
          (e: unknown) => reportError("Failed to remove lock", e),
        );
      },
    },
  });
}
