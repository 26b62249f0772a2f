import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetIpcForTests } from "./ipc";
import { announceRefresh, expandScopes, scopesMatch, singleFlight, subscribeRefresh, type RefreshScope } from "./refresh";

// The shell's emit comes back to every window, the sender included: a stand-in that
// delivers each emitted event to this page.
function installEchoingShell() {
  window.webkit = {
    messageHandlers: {
      korvane: {
        postMessage: async ({ cmd, args }: { cmd: string; args: unknown }) => {
          if (cmd === "event:emit") {
            const { event, payload } = args as { event: string; payload: unknown };
            queueMicrotask(() => window.__korvane_dispatch?.({ event, payload }));
          }
          return { ok: true, value: null };
        },
      },
    },
  };
}

beforeEach(() => {
  resetIpcForTests();
  installEchoingShell();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  delete window.webkit;
});

describe("scope matching", () => {
  it.each<[string, RefreshScope[], RefreshScope[], boolean]>([
    ["the same scope", ["status"], ["status"], true],
    ["unrelated scopes", ["log"], ["status"], false],
    ["`all` reaches every subscriber", ["all"], ["stacks"], true],
    ["sidebar-core reaches workspace", ["sidebar-core"], ["workspace"], true],
    ["sidebar reaches workspace", ["sidebar"], ["workspace"], true],
    ["sidebar reaches stashes", ["sidebar"], ["stashes"], true],
    ["sidebar-core does not reach stashes", ["sidebar-core"], ["stashes"], false],
    ["a sidebar-core subscriber hears workspace alone", ["workspace"], ["sidebar-core"], true],
  ])("%s", (_name, announced, subscribed, expected) => {
    expect(scopesMatch(announced, subscribed)).toBe(expected);
  });

  it("expands transitively", () => {
    expect([...expandScopes(["sidebar"])].sort()).toEqual(["sidebar", "sidebar-core", "stashes", "workspace"]);
  });
});

describe("subscriptions", () => {
  async function settle(ms: number) {
    await vi.advanceTimersByTimeAsync(ms);
  }

  it("calls back once, 150 ms after the last of a burst", async () => {
    const callback = vi.fn();
    const end = subscribeRefresh("/r", { scopes: () => ["status"], callback });
    await settle(0);
    for (let i = 0; i < 3; i++) {
      void announceRefresh("/r", "mutation", ["status"]);
      await settle(100);
    }
    expect(callback).not.toHaveBeenCalled();
    await settle(49);
    expect(callback).not.toHaveBeenCalled();
    await settle(1);
    expect(callback).toHaveBeenCalledTimes(1);
    end();
  });

  it("ignores another repository, even the same folder spelt differently", async () => {
    const callback = vi.fn();
    const end = subscribeRefresh("/r", { scopes: () => ["all"], callback });
    await settle(0);
    void announceRefresh("/r/", "mutation", ["all"]);
    void announceRefresh("/other", "mutation", ["all"]);
    await settle(500);
    expect(callback).not.toHaveBeenCalled();
    end();
  });

  it("ends cleanly: a pending call is cancelled", async () => {
    const callback = vi.fn();
    const end = subscribeRefresh("/r", { scopes: () => ["log"], callback });
    await settle(0);
    void announceRefresh("/r", "mutation", ["log"]);
    await settle(50);
    end();
    await settle(500);
    expect(callback).not.toHaveBeenCalled();
  });

  it("uses the latest scopes without subscribing again", async () => {
    let scopes: RefreshScope[] = ["log"];
    const callback = vi.fn();
    const end = subscribeRefresh("/r", { scopes: () => scopes, callback });
    await settle(0);
    scopes = ["status"];
    void announceRefresh("/r", "mutation", ["status"]);
    await settle(200);
    expect(callback).toHaveBeenCalledTimes(1);
    end();
  });
});

describe("singleFlight", () => {
  it("turns any number of triggers during a run into exactly one more run", async () => {
    let runs = 0;
    let release: (() => void) | null = null;
    const flight = singleFlight(
      () =>
        new Promise<void>((resolve) => {
          runs++;
          release = resolve;
        }),
    );
    flight.trigger();
    for (let i = 0; i < 5; i++) flight.trigger();
    expect(runs).toBe(1);
    release!();
    await settle();
    expect(runs).toBe(2);
    release!();
    await settle();
    expect(runs).toBe(2);
    expect(flight.running).toBe(false);
  });

  it("runs again after a failure", async () => {
    let runs = 0;
    const flight = singleFlight(async () => {
      runs++;
      throw new Error("boom");
    });
    flight.trigger();
    await settle();
    flight.trigger();
    await settle();
    expect(runs).toBe(2);
  });

  async function settle() {
    await vi.advanceTimersByTimeAsync(0);
  }
});
