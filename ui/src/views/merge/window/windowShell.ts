// The merge editor's ends towards the main window: the handshake events and closing this window.

import { emit, eventsFlowing, invokeCommand, listen, transportKind, type EventName, type Unlisten } from "@/lib/ipc";

export { eventsFlowing };

export const INIT_EVENT = "merge-editor:init";
export const READY_EVENT = "merge-editor:ready";
export const CLOSED_EVENT = "merge-editor:closed";
export const ALL_RESOLVED_EVENT = "merge-editor:all-resolved";

/** What "merge-editor:all-resolved" may carry: the failure of the continue that "Done" ran. */
export interface AllResolvedPayload {
  continueError?: { code?: string; message: string };
}

export function listenEvent(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return listen(event as EventName, (message) => handler(message.payload));
}

export function emitEvent(event: string, payload: unknown = null): Promise<void> {
  return emit(event as EventName, payload as never);
}

/** Closes this window: the shell's window in the desktop, the browser page otherwise. */
export async function closeThisWindow(): Promise<void> {
  if (transportKind() === "desktop") {
    await invokeCommand("window:close", {}).catch(() => {});
    return;
  }
  window.close();
}
