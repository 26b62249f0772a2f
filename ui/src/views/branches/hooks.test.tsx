import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call, CommandFailure, emit, listen } from "@/lib/ipc";
import { usePushPullQueue } from "./hooks";

vi.mock("@/lib/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/ipc")>()),
  call: vi.fn(),
  listen: vi.fn(),
  emit: vi.fn(),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO = "/w/q";
const probe: { queue?: ReturnType<typeof usePushPullQueue> } = {};
let container: HTMLDivElement;
let root: Root;
const listeners = new Map<string, Set<(m: { event: string; payload: unknown }) => void>>();
const callsOf = (cmd: string) => vi.mocked(call).mock.calls.filter(([c]) => c === cmd).map(([, a]) => a);

function Probe({ onQueue }: { onQueue: (queue: ReturnType<typeof usePushPullQueue>) => void }) {
  const queue = usePushPullQueue({ repoPath: REPO, currentBranch: "main" });
  useEffect(() => {
    onQueue(queue);
  });
  return null;
}

async function settle(rounds = 6) {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

beforeEach(() => {
  listeners.clear();
  vi.mocked(listen).mockImplementation(((event: string, handler: (m: { event: string; payload: unknown }) => void) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => set.delete(handler));
  }) as typeof listen);
  vi.mocked(emit).mockImplementation((async (event: string, payload: unknown) => {
    for (const l of [...(listeners.get(event) ?? [])]) l({ event, payload });
  }) as typeof emit);
  container = document.createElement("div");
  root = createRoot(container);
  act(() => root.render(<Probe onQueue={(q) => void (probe.queue = q)} />));
});

afterEach(() => {
  act(() => root.unmount());
  vi.mocked(call).mockReset();
});

describe("the sidebar's queue with its stash-and-pull dialog", () => {
  it.each([
    ["confirmed", true],
    ["cancelled", false],
  ])("holds what was queued behind a dirty pull until the dialog is %s", async (_, confirm) => {
    let dirty = true;
    vi.mocked(call).mockImplementation(((cmd: string, args: { autostash?: boolean }) => {
      if (cmd === "pull_branch" && dirty && !args.autostash) {
        return Promise.reject(new CommandFailure(cmd, { code: "DIRTY_WORKING_TREE", message: "Pull blocked by uncommitted changes" }));
      }
      return Promise.resolve(`${cmd} ok`);
    }) as typeof call);

    act(() => probe.queue!.enqueuePull("main"));
    await settle();
    expect(probe.queue!.stashPull).toEqual({ kind: "branch", branch: "main" });

    act(() => probe.queue!.enqueuePush("dev"));
    await settle();
    expect(callsOf("push_branch")).toEqual([]);
    expect([...probe.queue!.queued]).toEqual(["dev"]);

    dirty = false;
    if (confirm) await act(() => probe.queue!.confirmStashPull());
    else act(() => probe.queue!.cancelStashPull());
    await settle();
    expect(probe.queue!.stashPull).toBeNull();
    expect(callsOf("pull_branch").at(-1)).toEqual(
      confirm ? { repoPath: REPO, branch: "main", autostash: true } : { repoPath: REPO, branch: "main" },
    );
    expect(callsOf("push_branch")).toEqual([{ repoPath: REPO, branch: "dev" }]);
    expect([...probe.queue!.queued]).toEqual([]);
  });

  it("marks a push the Toolbar runs, from the bus", async () => {
    await settle();
    await act(async () => {
      await emit("sidebar-push-loading", "main");
    });
    expect(probe.queue!.pushing).toBe("main");
    await act(async () => {
      await emit("sidebar-push-loading", null);
    });
    expect(probe.queue!.pushing).toBeNull();
  });
});
