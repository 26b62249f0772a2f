// What every window does as soon as its page's code runs, before anything is rendered.

import { callByName, pingCore } from "@/data/frame";
import { transportKind } from "@/lib/ipc";
import { crashLog, reportError, syncDebugLogging, truncateForLog } from "@/lib/errors";

declare global {
  interface Window {
    /** Browser mode only: the page's IPC and error display, for the end-to-end tests. */
    __korvaneTest?: {
      call(command: string, args?: unknown): Promise<unknown>;
      reportError(title: string, error?: unknown): void;
    };
  }
}

export const PING_INTERVAL_MS = 10_000;

export type WindowKind = "main" | "merge";

/** "merge" for `?window=merge`; any other value, or none, is the main application. */
export function windowKind(search: string): WindowKind {
  return new URLSearchParams(search).get("window") === "merge" ? "merge" : "main";
}

/** Tells the core the page is alive now and every 10 s for the page's life. */
export function startLivenessPing(): () => void {
  const ping = () => {
    pingCore().catch(() => {});
  };
  ping();
  const timer = setInterval(ping, PING_INTERVAL_MS);
  return () => clearInterval(timer);
}

/** Whether the webview's own context menu may open for a right click on `target`. */
export function allowsNativeContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.tagName === "INPUT" || target.tagName === "TEXTAREA") return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest("[data-allow-context-menu]") !== null;
}

function installContextMenuGuard(): void {
  window.addEventListener("contextmenu", (e) => {
    if (!allowsNativeContextMenu(e.target)) e.preventDefault();
  });
}

function installCrashCapture(): void {
  window.addEventListener("error", (e: ErrorEvent) => {
    const message = e.message || (e.error instanceof Error ? e.error.message : "");
    if (message.includes("ResizeObserver")) return;
    console.error("[korvane] Unhandled error:", e.error ?? e.message);
    const data: { stack: string; source?: string } = {
      stack: truncateForLog(e.error instanceof Error ? e.error.stack : undefined),
    };
    if (e.filename) data.source = `${e.filename}:${e.lineno}:${e.colno}`;
    crashLog("window.error", message || "unknown error", data);
  });
  window.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    const reason: unknown = e.reason;
    console.error("[korvane] Unhandled rejection:", reason);
    const message =
      reason instanceof Error ? reason.message
      : typeof reason === "object" && reason !== null && typeof (reason as { message?: unknown }).message === "string"
        ? (reason as { message: string }).message
        : String(reason);
    const stack = reason instanceof Error ? reason.stack : undefined;
    crashLog("window.unhandledrejection", message, { stack: truncateForLog(stack) });
  });
}

// The end-to-end tests drive the real page in a browser; these hooks let them make a call
// through the page's own client layer and show its failure as a view would. The desktop
// window never gets them.
function exposeBrowserTestHooks(): void {
  if (transportKind() !== "browser") return;
  window.__korvaneTest = {
    call: (command, args) => callByName(command, args),
    reportError: (title, error) => reportError(title, error),
  };
}

/** The start-up steps shared by both windows, in their order. */
export function bootWindow(): void {
  exposeBrowserTestHooks();
  syncDebugLogging();
  startLivenessPing();
  installContextMenuGuard();
  installCrashCapture();
}
