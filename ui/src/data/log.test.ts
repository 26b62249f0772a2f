import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import { readCommitLog, readTrackedFiles } from "./log";

vi.mock("@/lib/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/ipc")>()),
  call: vi.fn(),
}));

// The core's answers, each held until the test settles it, in the order the calls came.
let pending: Array<{ cmd: string; args: unknown; resolve: (v: unknown) => void; reject: (e: unknown) => void }>;

beforeEach(() => {
  pending = [];
  vi.mocked(call).mockImplementation(((cmd: string, args: unknown) =>
    new Promise((resolve, reject) => pending.push({ cmd, args, resolve, reject }))) as typeof call);
});

afterEach(() => {
  resetQueriesForTests();
  vi.mocked(call).mockReset();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("shared reads", () => {
  it("answer reads asked during a run with one further run, not with the older answer", async () => {
    const first = readTrackedFiles("/r");
    const second = readTrackedFiles("/r");
    const third = readTrackedFiles("/r");
    expect(pending).toHaveLength(1);

    pending[0].resolve(["old.txt"]);
    await expect(first).resolves.toEqual(["old.txt"]);
    await flush();
    expect(pending).toHaveLength(2);

    pending[1].resolve(["new.txt"]);
    await expect(second).resolves.toEqual(["new.txt"]);
    await expect(third).resolves.toEqual(["new.txt"]);
    expect(pending).toHaveLength(2);
  });

  it("keep reads of other arguments apart", async () => {
    const here = readCommitLog("/r", 50);
    const more = readCommitLog("/r", 300);
    const there = readTrackedFiles("/other");
    expect(pending.map((p) => [p.cmd, p.args])).toEqual([
      ["get_commit_log", { repoPath: "/r", count: 50 }],
      ["get_commit_log", { repoPath: "/r", count: 300 }],
      ["list_tracked_files", { repoPath: "/other" }],
    ]);
    pending.forEach((p, i) => p.resolve(i));
    expect(await Promise.all([here, more, there])).toEqual([0, 1, 2]);
  });

  it("reject with the failure of their run, and the next read runs afresh", async () => {
    const failing = readTrackedFiles("/r");
    const queued = readTrackedFiles("/r");
    const failure = { code: "INTERNAL", message: "boom" };
    pending[0].reject(failure);
    await expect(failing).rejects.toBe(failure);
    await flush();
    pending[1].reject(failure);
    await expect(queued).rejects.toBe(failure);

    const again = readTrackedFiles("/r");
    expect(pending).toHaveLength(3);
    pending[2].resolve(["a.txt"]);
    await expect(again).resolves.toEqual(["a.txt"]);
  });
});
