// A stand-in for the core and the shell's event bus, for tests that render views over @/lib/ipc.
//
// vi.mock is hoisted into the file that calls it, so each test file keeps one line that hands
// @/lib/ipc's call, invokeCommand, listen and emit to the fakes here:
//
//   vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));
//
// and installs the core's answers before each test with installFakeCore. CommandFailure comes
// from the transport rather than @/lib/ipc, so that loading this module never waits on the mock
// it provides.

import { vi } from "vitest";
import type * as Ipc from "@/lib/ipc";
import { CommandFailure } from "@/lib/ipc/transport";

type IpcModule = typeof Ipc;

/** One command's answer: a value, a promise, or a throw (a CommandFailure, as the core refuses). */
export type Handler = (args: Record<string, unknown>) => unknown;
/** The core's commands by name; a command missing here is "not found", as a later one would be. */
export type Handlers = Record<string, Handler>;

export interface BusMessage {
  event: string;
  payload: unknown;
}
type Listener = (message: BusMessage) => void;

const fake = {
  call: vi.fn<(cmd: string, args?: unknown) => Promise<unknown>>(),
  invokeCommand: vi.fn<(cmd: string, args: unknown) => Promise<unknown>>(),
  listen: vi.fn<(event: string, listener: Listener) => Promise<() => void>>(),
  emit: vi.fn<(event: string, payload?: unknown) => Promise<void>>(),
};

const listeners = new Map<string, Set<Listener>>();

/**
 * The factory for vi.mock("@/lib/ipc"): the real module with the four fakes in place of the
 * ways to the native side. `extra` replaces more of it (a facility the view must not reach).
 */
export async function fakeIpc(importOriginal: () => Promise<unknown>, extra: Partial<IpcModule> = {}): Promise<IpcModule> {
  const actual = (await importOriginal()) as IpcModule;
  return {
    ...actual,
    call: fake.call as unknown as IpcModule["call"],
    invokeCommand: fake.invokeCommand,
    listen: fake.listen as unknown as IpcModule["listen"],
    emit: fake.emit as unknown as IpcModule["emit"],
    ...extra,
  };
}

export interface FakeCoreOptions {
  /** emit reaches this page's own listeners too, as the shell's bus sends an event to its sender. */
  echo?: boolean;
}

/**
 * Answers call and invokeCommand (the shell's facilities, such as opening a window) from
 * `handlers`, one microtask later, as the native side never answers synchronously. The table is
 * read at each call, so a test can change an answer midway. Returns the table.
 */
export function installFakeCore(handlers: Handlers = {}, options: FakeCoreOptions = {}): Handlers {
  resetFakeCore();
  listeners.clear();
  const answer = (cmd: string, args: unknown) => {
    const handler = handlers[cmd];
    if (!handler) return Promise.reject(new CommandFailure(cmd, `Command ${cmd} not found`));
    return Promise.resolve().then(() => handler((args ?? {}) as Record<string, unknown>));
  };
  fake.call.mockImplementation(answer);
  fake.invokeCommand.mockImplementation(answer);
  fake.listen.mockImplementation((event, listener) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(listener);
    return Promise.resolve(() => void set.delete(listener));
  });
  if (options.echo) fake.emit.mockImplementation(async (event, payload) => fireEvent(event, payload));
  else fake.emit.mockResolvedValue(undefined);
  return handlers;
}

/**
 * Forgets the calls, emits and answers. Listening keeps working, so a subscription that a view
 * still makes while it unmounts does not break between tests.
 */
export function resetFakeCore(): void {
  fake.call.mockReset();
  fake.invokeCommand.mockReset();
  fake.emit.mockReset();
  fake.listen.mockClear();
}

/**
 * Delivers an event to every listener the page holds for it, as the shell does. `each` wraps
 * each delivery (React's act, say); the listeners are read before the first one runs.
 */
export function fireEvent(event: string, payload: unknown = null, each: (deliver: () => void) => unknown = (deliver) => deliver()): void {
  for (const listener of [...(listeners.get(event) ?? [])]) each(() => listener({ event, payload }));
}

/** How many listeners the page holds for `event`. */
export const listenerCount = (event: string): number => listeners.get(event)?.size ?? 0;

/** Every call to the core, in order. */
export const calls = (): { cmd: string; args: Record<string, unknown> }[] =>
  fake.call.mock.calls.map(([cmd, args]) => ({ cmd, args: args as Record<string, unknown> }));

/** The arguments of every call to `cmd`, in order. */
export const callsOf = (cmd: string): Record<string, unknown>[] => calls().filter((c) => c.cmd === cmd).map((c) => c.args);

/** The payloads of every emit of `event`, in order. */
export const emitted = (event: string): unknown[] =>
  fake.emit.mock.calls.filter(([e]) => e === event).map(([, payload]) => payload);

/**
 * create_branch's refusal when it made `branch` but local changes to a.txt kept it from
 * switching there: the message the core gives and the handler that throws it.
 */
export function createdButNotSwitched(branch: string): { message: string; refuse: Handler } {
  const message = `Created branch ${branch}, but could not switch to it: Checkout conflict in 1 files (a.txt)`;
  return {
    message,
    refuse: () => {
      throw new CommandFailure("create_branch", {
        code: "CHECKOUT_CONFLICT",
        message,
        operation: "create-branch",
        details: { conflicts: ["a.txt"], createdBranch: branch },
      });
    },
  };
}
