// The data a drag between the staged and the unstaged list carries. It travels in two forms,
// a custom type and a prefixed plain text, because some drop targets only keep plain text.
// While a drag runs the page keeps the payload in memory too: browsers hide the drag data
// until the drop, so dragover can only see the types.

import type { ListSide } from "./selection";

export const STAGING_DRAG_TYPE = "application/x-korvane-staging-files";
export const STAGING_TEXT_PREFIX = "__korvane_staging__:";

export interface StagingDragPayload {
  from: ListSide;
  files: string[];
}

export interface DragDataReader {
  readonly types: readonly string[];
  getData(type: string): string;
}

export function encodeDragPayload(payload: StagingDragPayload): { custom: string; text: string } {
  const json = JSON.stringify(payload);
  return { custom: json, text: `${STAGING_TEXT_PREFIX}${json}` };
}

/** A payload from its JSON text: `from` one of the two lists, `files` a list of which only texts count. */
export function parseDragPayload(json: string): StagingDragPayload | null {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { from, files } = value as { from?: unknown; files?: unknown };
  if (from !== "staged" && from !== "unstaged") return null;
  if (!Array.isArray(files)) return null;
  return { from, files: files.filter((f): f is string => typeof f === "string") };
}

function safeGetData(data: DragDataReader, type: string): string {
  try {
    return data.getData(type) ?? "";
  } catch {
    return "";
  }
}

/** The payload in the drag data: the custom type first, then the prefixed plain text. */
export function readDragPayload(data: DragDataReader): StagingDragPayload | null {
  const custom = safeGetData(data, STAGING_DRAG_TYPE);
  if (custom) {
    const payload = parseDragPayload(custom);
    if (payload) return payload;
  }
  const text = safeGetData(data, "text/plain");
  if (text.startsWith(STAGING_TEXT_PREFIX)) return parseDragPayload(text.slice(STAGING_TEXT_PREFIX.length));
  return null;
}

/** Browsers lower-case the types they report. */
export function hasStagingType(types: readonly string[]): boolean {
  return types.some((t) => t.toLowerCase() === STAGING_DRAG_TYPE);
}

/**
 * The payload of a drag over or onto a list: what this page remembered when the drag began,
 * else what the drag data holds, else the remembered source list with its current selection.
 */
export function resolveDragPayload(
  memory: StagingDragPayload | null,
  data: DragDataReader,
  selectionOf: (side: ListSide) => readonly string[],
): StagingDragPayload | null {
  if (memory && memory.files.length > 0) return memory;
  const fromData = readDragPayload(data);
  if (fromData) return fromData;
  if (memory) return { from: memory.from, files: [...selectionOf(memory.from)] };
  return null;
}

/** Whether a list accepts the drag: a payload (or at least its type) from the other list. */
export function acceptsDrag(payload: StagingDragPayload | null, types: readonly string[], target: ListSide): boolean {
  if (payload) return payload.from !== target;
  return hasStagingType(types);
}
