import { emit, type EventName } from "@/lib/ipc";

const noop = () => {};

/** Passes a choice on to whoever listens; nobody listening is not a failure of the tab. */
export function sendTabEvent(event: EventName, payload?: unknown): void {
  emit(event, payload as never).catch(noop);
}
