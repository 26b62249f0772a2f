// The sidebar's side of the page's event bus: events it sends, and events it follows for as
// long as it is shown.

import { useEffect, useRef } from "react";
import { emit, listen, type EventName, type Unlisten } from "@/lib/ipc";

const noop = () => {};

export function send<E extends EventName>(event: E, payload?: unknown): void {
  (emit as (e: EventName, p?: unknown) => Promise<void>)(event, payload).catch(noop);
}

/** Listens to a bus event for the component's life; the handler of the latest render acts. */
export function useBus(event: EventName, handler: (payload: unknown) => void, enabled = true): void {
  const ref = useRef(handler);
  useEffect(() => {
    ref.current = handler;
  });
  useEffect(() => {
    if (!enabled) return;
    let ended = false;
    let unlisten: Unlisten | null = null;
    listen(event, (m) => !ended && ref.current(m.payload)).then(
      (u) => (ended ? u() : (unlisten = u)),
      noop,
    );
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [event, enabled]);
}