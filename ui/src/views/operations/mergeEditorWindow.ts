// The main window's side of the merge-editor window: opening it where it was last, handing it
// the conflicts once it is ready, and hearing when it is done. The listeners outlive the
// dialog: a window left open still reports back when it closes.

import { getOperationSides } from "@/data/mergeWindow";
import { createWindow, focusWindow } from "@/data/operations";
import { emit, listen, type EventName, type Unlisten } from "@/lib/ipc";
import { reportError } from "@/lib/errors";
import { readText } from "@/lib/storage";
import type { OperationSides } from "@/lib/types";
import { headerText, sideNamesOf } from "@/views/merge/window/header";
import { GEOMETRY_KEY, mergeWindowPlacement, type DialogFile } from "./model";

export const MERGE_WINDOW_LABEL = "merge-editor";

export interface MergeWindowRequest {
  repoPath: string;
  operation: string;
  sourceBranch: string | null;
  targetBranch: string | null;
  files: () => DialogFile[];
  /** The window is gone (closed, all resolved, or never created). */
  onEnded: (reason: "closed" | "failed") => void;
}

export interface MergeWindowDeps {
  listen: (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;
  emit: (event: string, payload: unknown) => Promise<void>;
  createWindow: typeof createWindow;
  storedGeometry: () => string | null;
  /** Who is on each side by git's own files; null when the core cannot say. */
  operationSides: (repoPath: string) => Promise<OperationSides | null>;
}

const defaultDeps: MergeWindowDeps = {
  listen: (event, handler) => listen(event as EventName, (message) => handler(message.payload)),
  emit: (event, payload) => emit(event as EventName, payload as never),
  createWindow,
  storedGeometry: () => readText(GEOMETRY_KEY, ""),
  operationSides: (repoPath) => getOperationSides(repoPath).catch(() => null),
};

/**
 * The window's title names the sides as its header does ("Merge Editor — merge: feature →
 * main"): the names git's files give, else the ones the dialog had.
 */
export function mergeWindowTitle(request: Pick<MergeWindowRequest, "operation" | "sourceBranch" | "targetBranch">, core: OperationSides | null): string {
  const handed = { sourceBranch: request.sourceBranch || "unknown", targetBranch: request.targetBranch || "HEAD" };
  return `Merge Editor — ${headerText(request.operation, sideNamesOf(request.operation, handed, core))}`;
}

/** Opens the window; resolves once the shell answered. Never rejects. */
export async function openMergeEditorWindow(request: MergeWindowRequest, deps: MergeWindowDeps = defaultDeps): Promise<void> {
  const offs: Unlisten[] = [];
  let ended = false;
  const track = (p: Promise<Unlisten>) =>
    p.then(
      (off) => {
        if (ended) off();
        else offs.push(off);
        return off;
      },
      () => null,
    );
  const removeAll = () => {
    ended = true;
    for (const off of offs.splice(0)) off();
  };
  const end = () => {
    if (ended) return;
    removeAll();
    request.onEnded("closed");
  };
  // "Done" closes the editor even when the continue failed; the reason comes along.
  const endAllResolved = (payload: unknown) => {
    if (ended) return;
    const failure = continueFailure(payload);
    if (failure) reportError(`Failed to continue the ${request.operation || "merge"}`, failure);
    end();
  };

  const sides = deps.operationSides(request.repoPath).catch(() => null);
  await Promise.all([
    track(deps.listen("merge-editor:closed", end)),
    track(deps.listen("merge-editor:all-resolved", endAllResolved)),
    (async () => {
      let readyOff: Unlisten | null = null;
      let answered = false;
      const off = await track(
        deps.listen("merge-editor:ready", () => {
          if (answered) return;
          answered = true;
          readyOff?.();
          deps
            .emit("merge-editor:init", {
              repoPath: request.repoPath,
              operation: request.operation,
              sourceBranch: request.sourceBranch || "unknown",
              targetBranch: request.targetBranch || "HEAD",
              conflictFiles: request.files(),
            })
            .catch(() => {});
        }),
      );
      readyOff = off;
    })(),
  ]);

  const place = mergeWindowPlacement(deps.storedGeometry());
  const title = mergeWindowTitle(request, await sides);
  try {
    await deps.createWindow({
      label: MERGE_WINDOW_LABEL,
      page: "index.html?window=merge",
      title,
      width: place.width,
      height: place.height,
      minWidth: 800,
      minHeight: 500,
      ...(place.center ? { center: true } : {}),
      ...(place.x !== undefined ? { x: place.x, y: place.y } : {}),
    });
  } catch {
    if (ended) return;
    removeAll();
    request.onEnded("failed");
  }
}

/** The continue failure an all-resolved event carries, as a CommandError-like object, or null. */
export function continueFailure(payload: unknown): { code: string; message: string } | { message: string } | null {
  if (typeof payload !== "object" || payload === null) return null;
  const error = (payload as { continueError?: unknown }).continueError;
  if (typeof error !== "object" || error === null) return null;
  const { code, message } = error as { code?: unknown; message?: unknown };
  if (typeof message !== "string" || message === "") return null;
  return typeof code === "string" ? { code, message } : { message };
}

export function focusMergeEditorWindow(): void {
  focusWindow(MERGE_WINDOW_LABEL).catch(() => {});
}
