// The only module that knows how the page reaches the native side. Views use the typed
// layers above it (commands.ts, events.ts, window.ts, all re-exported by ../ipc.ts); nothing
// else may touch the WebKit message handler, the browser-mode HTTP endpoints or the dispatch
// global (the lint configuration rejects them everywhere but here).
//
// Two transports, chosen once when the first call or listener needs one:
// - desktop: the window's WebKit script message handler `korvane`, whose postMessage promise
//   resolves to the reply {ok, value} / {ok: false, error}; the shell delivers events by
//   calling the global `__korvane_dispatch({event, payload})`.
// - browser mode: the address carries `#token=<hex>`; commands are POST /ipc/<command> with
//   the token and the window label in headers and the argument object as body; events come
//   from the server-sent-event stream GET /events?token=<token>.
// Without either (a page opened from a file, a stale browser tab) every call fails with a
// CommandFailure and listeners simply never fire.

import { postJson, textChars, type PostDone, type Posted, type PostRequest } from "./postProtocol";
import type { OpenDialogOptions, WindowControls } from "./window";

/** The error object a failing command rejects with. */
export interface CommandError {
  code: string;
  message: string;
  operation?: string;
  details?: unknown;
}

/** Holds for an object with a string `code` and a string `message`, and for nothing else. */
export function isCommandError(value: unknown): value is CommandError {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.code === "string" && typeof v.message === "string";
}

/**
 * The rejection of a failed call. `rejection` is what the native side answered (the
 * CommandError object, or the registry's plain refusal text); when it is a CommandError,
 * its `code`, `operation` and `details` are copied here, so the failure itself reads as a
 * CommandError to the error helpers.
 */
export class CommandFailure extends Error {
  readonly command: string;
  readonly rejection: unknown;
  readonly code?: string;
  readonly operation?: string;
  readonly details?: unknown;

  constructor(command: string, rejection: unknown) {
    super(rejectionText(rejection));
    this.name = "CommandFailure";
    this.command = command;
    this.rejection = rejection;
    if (isCommandError(rejection)) {
      this.code = rejection.code;
      if (typeof rejection.operation === "string") this.operation = rejection.operation;
      if (rejection.details !== undefined) this.details = rejection.details;
    }
  }
}

function rejectionText(rejection: unknown): string {
  if (typeof rejection === "string") return rejection;
  if (typeof rejection === "object" && rejection !== null) {
    const message = (rejection as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    return JSON.stringify(rejection) ?? String(rejection);
  } catch {
    return String(rejection);
  }
}

/** Window labels: the configured main window and the page-created merge editor. */
export type WindowLabel = "main" | "merge-editor";

export type TransportKind = "desktop" | "browser" | "none";

export interface EventMessage<T = unknown> {
  event: string;
  payload: T;
}

interface Transport {
  readonly kind: TransportKind;
  /** Resolves with the command's value or rejects with a CommandFailure. */
  invoke(command: string, args: unknown): Promise<unknown>;
  /** Starts event delivery (idempotent). */
  subscribe(): void;
  /** Settles once events sent from now on reach this page (or the stream failed to open). */
  eventsOpen(): Promise<void>;
  /** The address at which the shell serves a file of the local disk, or null. */
  localFileUrl(absolutePath: string): string | null;
}

interface KorvaneMessageHandler {
  postMessage(message: { cmd: string; args: unknown }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { korvane?: KorvaneMessageHandler } };
    __korvane_dispatch?: (message: EventMessage) => void;
  }
}

/** Turns a reply envelope into the value, or throws the failure it carries. */
export function unwrapReply(command: string, reply: unknown): unknown {
  let envelope = reply;
  if (typeof envelope === "string") {
    try {
      envelope = JSON.parse(envelope);
    } catch {
      throw new CommandFailure(command, `Malformed reply to ${command}`);
    }
  }
  if (typeof envelope === "object" && envelope !== null) {
    const { ok } = envelope as { ok?: unknown };
    if (ok === true) return (envelope as { value?: unknown }).value ?? null;
    if (ok === false) throw new CommandFailure(command, (envelope as { error?: unknown }).error);
  }
  throw new CommandFailure(command, `Malformed reply to ${command}`);
}

function desktopTransport(handler: KorvaneMessageHandler): Transport {
  return {
    kind: "desktop",
    async invoke(command, args) {
      let reply: unknown;
      try {
        reply = await handler.postMessage({ cmd: command, args });
      } catch (e) {
        // The shell could not take the message at all (handler gone, reply dropped).
        throw new CommandFailure(command, e instanceof Error ? e.message : e);
      }
      return unwrapReply(command, reply);
    },
    // The shell calls the dispatch global, which is installed for every transport.
    subscribe() {},
    eventsOpen: () => Promise.resolve(),
    localFileUrl(absolutePath) {
      return `korvane://app/local-file?path=${encodeURIComponent(absolutePath)}`;
    },
  };
}

/** Argument text from which a browser-mode call is sent by a worker (a merged file, say). */
export const WORKER_POST_CHARS = 256 * 1024;

/** Posts large bodies from a worker, one worker for the page; after a worker fails, the page posts them itself. */
class WorkerPoster {
  private worker: Worker | null = null;
  private failed = false;
  private next = 1;
  private pending = new Map<number, { resolve: (p: Posted) => void; reject: (e: Error) => void }>();

  usable(): boolean {
    return !this.failed && typeof Worker === "function";
  }

  post(url: string, headers: Record<string, string>, args: unknown): Promise<Posted> {
    const worker = this.start();
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      worker.postMessage({ id, url, headers, args } satisfies PostRequest);
    });
  }

  private start(): Worker {
    if (this.worker) return this.worker;
    const worker = new Worker(new URL("./post.worker.ts", import.meta.url), { type: "module", name: "ipc-post" });
    worker.onmessage = (e: MessageEvent<PostDone>) => {
      const done = e.data;
      const waiter = this.pending.get(done.id);
      if (!waiter) return;
      this.pending.delete(done.id);
      if ("error" in done) waiter.reject(new Error(done.error));
      else waiter.resolve({ status: done.status, text: done.text });
    };
    worker.onerror = () => {
      // A worker that cannot load (or died) fails what it held; later calls go the plain way.
      this.failed = true;
      this.worker = null;
      worker.terminate();
      for (const waiter of this.pending.values()) waiter.reject(new Error("the sending worker stopped"));
      this.pending.clear();
    };
    this.worker = worker;
    return worker;
  }
}

function browserTransport(win: Window, token: string, label: WindowLabel): Transport {
  let source: EventSource | null = null;
  let opened: Promise<void> = Promise.resolve();
  const poster = new WorkerPoster();
  return {
    kind: "browser",
    async invoke(command, args) {
      const url = `/ipc/${command}`;
      const headers = {
        "Content-Type": "application/json",
        "X-Korvane-Token": token,
        "X-Korvane-Window": label,
      };
      let posted: Posted;
      try {
        posted =
          poster.usable() && textChars(args) >= WORKER_POST_CHARS
            ? await poster.post(new URL(url, win.location.href).href, headers, args)
            : await postJson(win.fetch.bind(win), url, headers, args);
      } catch (e) {
        throw new CommandFailure(
          command,
          `Korvane is not reachable (${e instanceof Error ? e.message : String(e)})`,
        );
      }
      const { status, text } = posted;
      let body: unknown;
      try {
        body = JSON.parse(text);
      } catch {
        body = undefined;
      }
      const isEnvelope =
        typeof body === "object" && body !== null && typeof (body as { ok?: unknown }).ok === "boolean";
      if (!isEnvelope) {
        throw new CommandFailure(
          command,
          `Request for ${command} failed with HTTP ${status}${text ? `: ${text}` : ""}`,
        );
      }
      return unwrapReply(command, body);
    },
    subscribe() {
      if (source || typeof EventSource !== "function") return;
      const stream = new EventSource(`/events?token=${encodeURIComponent(token)}`);
      source = stream;
      // The server sends nothing to a stream it has not registered yet: an event emitted
      // before "open" can pass this page by.
      opened = new Promise((resolve) => {
        if (typeof stream.addEventListener !== "function") return resolve();
        stream.addEventListener("open", () => resolve(), { once: true });
        stream.addEventListener("error", () => resolve(), { once: true });
      });
      stream.onmessage = (e: MessageEvent<string>) => {
        try {
          deliver(JSON.parse(e.data) as EventMessage);
        } catch {
          // A line that is not an event message carries nothing for us.
        }
      };
    },
    eventsOpen: () => opened,
    localFileUrl(absolutePath) {
      return `/local-file?path=${encodeURIComponent(absolutePath)}&token=${encodeURIComponent(token)}`;
    },
  };
}

const noTransport: Transport = {
  kind: "none",
  invoke(command) {
    return Promise.reject(new CommandFailure(command, "Not connected to Korvane"));
  },
  subscribe() {},
  eventsOpen: () => Promise.resolve(),
  localFileUrl() {
    return null;
  },
};

/** The browser-mode token from an address fragment such as "#token=ab12" (or null). */
export function tokenFromHash(hash: string): string | null {
  const params = new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
  const token = params.get("token");
  return token && /^[0-9a-fA-F]+$/.test(token) ? token : null;
}

/** The label of the window this page runs in, from the address's `window` parameter. */
export function windowLabelFromSearch(search: string): WindowLabel {
  return new URLSearchParams(search).get("window") === "merge" ? "merge-editor" : "main";
}

const TOKEN_SESSION_KEY = "korvane-ipc-token";

function selectTransport(win: Window): Transport {
  const handler = win.webkit?.messageHandlers?.korvane;
  if (handler && typeof handler.postMessage === "function") return desktopTransport(handler);

  // The fragment is the token's only way in; keep it for reloads of this tab that lose it.
  let token = tokenFromHash(win.location.hash);
  try {
    if (token) win.sessionStorage.setItem(TOKEN_SESSION_KEY, token);
    else token = tokenFromHash(`#token=${win.sessionStorage.getItem(TOKEN_SESSION_KEY) ?? ""}`);
  } catch {
    // Storage may be unavailable; the fragment alone then decides.
  }
  if (token) return browserTransport(win, token, windowLabelFromSearch(win.location.search));
  return noTransport;
}

let transport: Transport | null = null;

function currentTransport(): Transport {
  if (!transport) {
    transport = selectTransport(window);
    window.__korvane_dispatch = deliver;
  }
  return transport;
}

/** Which transport this page uses ("none" when it has no way to reach the native side). */
export function transportKind(): TransportKind {
  return currentTransport().kind;
}

/**
 * Where an image or other file of the local disk can be loaded from (an `<img>` source), or
 * null when the page has no shell to serve it. Browser mode puts the token in the address,
 * because an element's request cannot carry the header.
 */
export function localFileUrl(absolutePath: string): string | null {
  return currentTransport().localFileUrl(absolutePath);
}

/** The label of this page's window. */
export function currentWindowLabel(): WindowLabel {
  return windowLabelFromSearch(window.location.search);
}

/** Forgets the chosen transport and every listener (tests only). */
export function resetIpcForTests(): void {
  transport = null;
  listeners.clear();
  delete window.__korvane_dispatch;
}

/** Sends a command to the core (untyped; see commands.ts). */
export function invokeCommand(command: string, args: unknown): Promise<unknown> {
  return currentTransport().invoke(command, args);
}

// Shell facilities ("facility:operation") are answered by the shell itself and checked
// against the calling window's permissions; the command layer never sees them.
export interface Facilities {
  "event:emit": { args: { event: string; payload: unknown }; value: null };
  "event:emit_to": { args: { target: WindowLabel; event: string; payload: unknown }; value: null };
  "window:controls": { args: void; value: WindowControls };
  "window:start_dragging": { args: void; value: null };
  "window:toggle_maximize": { args: void; value: null };
  "webview:set_zoom": { args: { factor: number }; value: null };
  "dialog:open": { args: OpenDialogOptions; value: string | string[] | null };
  "url:open": { args: { url: string }; value: null };
  "app:launch_paths": { args: void; value: unknown };
  "updater:check": { args: void; value: unknown };
  "updater:download_and_install": { args: { id: number }; value: null };
  "process:restart": { args: void; value: null };
  "os:type": { args: void; value: unknown };
  "os:version": { args: void; value: unknown };
  "os:arch": { args: void; value: unknown };
  "os:locale": { args: void; value: unknown };
}

/** Calls a shell facility; window.ts and events.ts give them their typed forms. */
export function invokeFacility<K extends keyof Facilities>(
  name: K,
  ...args: Facilities[K]["args"] extends void ? [] : [Facilities[K]["args"]]
): Promise<Facilities[K]["value"]> {
  return currentTransport().invoke(name, args[0] ?? {}) as Promise<Facilities[K]["value"]>;
}

// ---- events ----------------------------------------------------------------------------

type Listener = (message: EventMessage) => void;
const listeners = new Map<string, Set<Listener>>();

function deliver(message: EventMessage): void {
  if (typeof message !== "object" || message === null || typeof message.event !== "string") return;
  const set = listeners.get(message.event);
  if (!set) return;
  for (const listener of [...set]) {
    try {
      listener({ event: message.event, payload: message.payload });
    } catch (e) {
      // One faulty listener must not starve the others; the crash capture still sees it.
      setTimeout(() => {
        throw e;
      });
    }
  }
}

/**
 * Hands an event to this page's own listeners only, as if the shell had sent it, and tells
 * whether any listener was there to take it. For events the page stands in for itself (the
 * menu accelerators in browser mode, where no native menu exists).
 */
export function deliverLocally(event: string, payload: unknown = null): boolean {
  if (!listeners.get(event)?.size) return false;
  deliver({ event, payload });
  return true;
}

export type Unlisten = () => void;

/** Calls `handler` for every `event` until the returned function is called (untyped; see events.ts). */
/**
 * Settles once events emitted from now on reach this page's listeners: at once in the
 * desktop, when its event stream is open in browser mode. A page that asks another window to
 * answer it (a handshake) waits for this before asking.
 */
export function eventsFlowing(): Promise<void> {
  const t = currentTransport();
  t.subscribe();
  return t.eventsOpen();
}

export function listenRaw<T = unknown>(
  event: string,
  handler: (message: EventMessage<T>) => void,
): Promise<Unlisten> {
  const t = currentTransport();
  const listener = handler as Listener;
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(listener);
  t.subscribe();
  return Promise.resolve(() => {
    const current = listeners.get(event);
    current?.delete(listener);
    if (current && current.size === 0) listeners.delete(event);
  });
}

/** Like `listenRaw`, removed after the first delivery. */
export function onceRaw<T = unknown>(
  event: string,
  handler: (message: EventMessage<T>) => void,
): Promise<Unlisten> {
  let fired = false;
  let unlisten: Unlisten | null = null;
  const promise = listenRaw<T>(event, (message) => {
    if (fired) return;
    fired = true;
    unlisten?.();
    handler(message);
  });
  return promise.then((u) => {
    unlisten = u;
    if (fired) u();
    return u;
  });
}

