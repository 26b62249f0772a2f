import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call, CommandFailure, emit } from "@/lib/ipc";
import { callsOf, installFakeCore, resetFakeCore } from "@/test/fakeCore";
import { usePushPullQueue } from "./hooks";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO = "/w/q";
const probe: { queue?: ReturnType<typeof usePushPullQueue> } = {};
let container: HTMLDivElement;
let root: Root;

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
  installFakeCore({}, { echo: true });
  container = document.createElement("div");
  root = createRoot(container);
  act(() => root.render(<Probe onQueue={(q) => void (probe.queue = q)} />));
});

afterEach(() => {
  act(() => root.unmount());
  resetFakeCore();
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

describe("the sidebar's answer to a refused push", () => {
  const refuse = (rejected: string) =>
    vi.mocked(call).mockImplementation(((cmd: string, args: { branch?: string; forceWithLease?: boolean }) => {
      if (cmd === "push_branch" && !args.forceWithLease) {
        return Promise.reject(
          new CommandFailure(cmd, {
            code: "GIT_FAILURE",
            message: "git failed: ! [rejected] dev -> dev (non-fast-forward)",
            details: { rejected, branch: "dev", remote: "origin", remoteBranch: "dev" },
          }),
        );
      }
      return Promise.resolve(`${cmd} ok`);
    }) as typeof call);

  it.each([
    ["pull", [{ repoPath: REPO, branch: "dev" }], [{ repoPath: REPO, branch: "dev" }]],
    ["lease", [], [{ repoPath: REPO, branch: "dev" }, { repoPath: REPO, branch: "dev", forceWithLease: true }]],
  ])("runs the %s the user chose for the refused branch", async (choice, pulls, pushes) => {
    refuse("non-fast-forward");
    act(() => probe.queue!.enqueuePush("dev"));
    await settle();
    expect(probe.queue!.pushRefusal).toEqual({ kind: "non-fast-forward", branch: "dev", remote: "origin", remoteBranch: "dev" });

    if (choice === "pull") act(() => probe.queue!.pullAfterRefusal());
    else await act(() => probe.queue!.leasePushAfterRefusal());
    await settle();
    expect(probe.queue!.pushRefusal).toBeNull();
    expect(callsOf("pull_branch")).toEqual(pulls);
    expect(callsOf("push_branch")).toEqual(pushes);
  });
});
