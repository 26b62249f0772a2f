// Shell facilities of the window: its buttons, dragging, zoom, dialogs, the browser and the
// paths the program was started with.

import { currentWindowLabel, invokeFacility, listenRaw, transportKind, type Unlisten } from "./transport";

// ---- window chrome -----------------------------------------------------------------------

/**
 * Where the shell draws the window buttons over the page's top strip and how much room
 * (CSS pixels) they need. A page strip along the top edge leaves that room free.
 */
export interface WindowControls {
  side: "left" | "right" | "none";
  width: number;
}

/** What a page assumes when the shell says nothing: it draws its own title bar. */
export const NO_WINDOW_CONTROLS: WindowControls = { side: "none", width: 0 };

function parseWindowControls(value: unknown): WindowControls | null {
  if (typeof value !== "object" || value === null) return null;
  const { side, width } = value as { side?: unknown; width?: unknown };
  if (side !== "left" && side !== "right" && side !== "none") return null;
  if (typeof width !== "number" || !Number.isFinite(width) || width < 0) return null;
  return { side, width: side === "none" ? 0 : Math.min(width, 400) };
}

/**
 * Asks the desktop shell where its window buttons are. Optional: a browser tab, a shell
 * that does not answer, or an answer of the wrong shape all give NO_WINDOW_CONTROLS.
 */
export async function windowControls(): Promise<WindowControls> {
  if (transportKind() !== "desktop") return NO_WINDOW_CONTROLS;
  try {
    return parseWindowControls(await invokeFacility("window:controls")) ?? NO_WINDOW_CONTROLS;
  } catch {
    return NO_WINDOW_CONTROLS;
  }
}

/** Follows changes of the window buttons (the shell sends "window-controls-changed"). */
export function onWindowControlsChanged(handler: (controls: WindowControls) => void): Promise<Unlisten> {
  return listenRaw("window-controls-changed", ({ payload }) => {
    const controls = parseWindowControls(payload);
    if (controls) handler(controls);
  });
}

/** Starts moving the window with the pointer (desktop only; failures are ignored). */
export function startWindowDrag(): void {
  if (transportKind() !== "desktop") return;
  invokeFacility("window:start_dragging").catch(() => {});
}

/** Maximizes a normal window and restores a maximized one (desktop only). */
export function toggleWindowMaximize(): void {
  if (transportKind() !== "desktop") return;
  invokeFacility("window:toggle_maximize").catch(() => {});
}

/** Sets the zoom factor of this window's webview; a failure leaves the page as it was. */
export function setZoom(factor: number): Promise<void> {
  return invokeFacility("webview:set_zoom", { factor }).then(
    () => {},
    () => {},
  );
}

// ---- dialogs, browser, launch --------------------------------------------------------------

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
}

/**
 * The shell's native open dialog: the chosen paths, [] when cancelled. Rejects with a
 * CommandFailure where the shell has no dialogs (browser mode refuses the facility).
 */
export async function openDialog(options: OpenDialogOptions): Promise<string[]> {
  const answer = await invokeFacility("dialog:open", options);
  if (typeof answer === "string") return [answer];
  return Array.isArray(answer) ? answer.filter((p): p is string => typeof p === "string") : [];
}

/** Opens an address in the default browser (the shell admits only its allowed addresses). */
export async function openUrl(url: string): Promise<void> {
  await invokeFacility("url:open", { url });
}

/**
 * The repository folders the program was started with (absolute paths), for the main window
 * only. A shell without the facility, or any failure, gives none.
 */
export async function launchPaths(): Promise<string[]> {
  if (currentWindowLabel() !== "main") return [];
  try {
    const answer = await invokeFacility("app:launch_paths");
    if (!Array.isArray(answer)) return [];
    return answer.filter((p): p is string => typeof p === "string" && p.startsWith("/"));
  } catch {
    return [];
  }
}

// ---- self-update, restart, OS information ------------------------------------------------

/** An update the shell's check found; `id` names it to the download. */
export interface FoundUpdate {
  id: number;
  version: string;
  notes: string | null;
  date: string | null;
}

/** One report of a running download, as the shell sends it. */
export type DownloadEvent =
  | { event: "Started"; contentLength: number | null }
  | { event: "Progress"; chunkLength: number }
  | { event: "Finished" };

function parseFoundUpdate(value: unknown): FoundUpdate | null {
  if (typeof value !== "object" || value === null) return null;
  const { id, version, notes, date } = value as Record<string, unknown>;
  if (typeof id !== "number" || typeof version !== "string" || version === "") return null;
  return {
    id,
    version,
    notes: typeof notes === "string" ? notes : null,
    date: typeof date === "string" ? date : null,
  };
}

/** Reads a progress event's payload; anything else (another download's, a malformed one) is null. */
export function parseDownloadEvent(payload: unknown, id: number): DownloadEvent | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (p.id !== id) return null;
  if (p.event === "Started") {
    return { event: "Started", contentLength: typeof p.contentLength === "number" ? p.contentLength : null };
  }
  if (p.event === "Progress" && typeof p.chunkLength === "number") return { event: "Progress", chunkLength: p.chunkLength };
  if (p.event === "Finished") return { event: "Finished" };
  return null;
}

/** Asks the configured update service for a newer version: the update, or null when there is none. */
export async function checkForUpdate(): Promise<FoundUpdate | null> {
  return parseFoundUpdate(await invokeFacility("updater:check"));
}

/**
 * Downloads, verifies and installs a found update, reporting the download's progress; resolves
 * once it is installed, rejects with the reason nothing was installed.
 */
export async function downloadAndInstallUpdate(id: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const unlisten = await listenRaw("update-download-progress", ({ payload }) => {
    const event = parseDownloadEvent(payload, id);
    if (event) onEvent(event);
  });
  try {
    await invokeFacility("updater:download_and_install", { id });
  } finally {
    unlisten();
  }
}

/** Ends the program and starts it again (the desktop shell only). */
export async function restartApp(): Promise<void> {
  await invokeFacility("process:restart");
}

export interface OsInfo {
  type: string;
  version: string;
  arch: string;
  /** BCP 47, or null when the system names none. */
  locale: string | null;
}

/** The OS facility's answers; rejects when any of them fails. */
export async function osInfo(): Promise<OsInfo> {
  const [type, version, arch, locale] = await Promise.all([
    invokeFacility("os:type"),
    invokeFacility("os:version"),
    invokeFacility("os:arch"),
    invokeFacility("os:locale"),
  ]);
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return { type: text(type), version: text(version), arch: text(arch), locale: typeof locale === "string" && locale ? locale : null };
}
