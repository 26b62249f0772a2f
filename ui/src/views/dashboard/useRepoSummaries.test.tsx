import { act, useEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RepoSummary } from "@/lib/types";
import { callsOf, installFakeCore } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { useRepoSummaries } from "./useRepoSummaries";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

let current: ReturnType<typeof useRepoSummaries>;
function Probe({ paths }: { paths: readonly string[] }) {
  const state = useRepoSummaries(paths);
  useEffect(() => {
    current = state;
  });
  return null;
}

const summary = (branch: string): RepoSummary => ({
  branch,
  detachedAt: null,
  unborn: false,
  hasRemote: false,
  isClean: true,
  stagedCount: 0,
  unstagedCount: 0,
  aheadCount: 0,
  behindCount: 0,
  inProgressOp: null,
  lastCommit: null,
});

afterEach(() => unmountAll());

describe("the repository cards' summaries", () => {
  it("stops a pass over repositories no longer open, and keeps only the open ones' answers", async () => {
    let answerA: (s: RepoSummary) => void = () => {};
    installFakeCore({
      get_repo_summary: (args) =>
        args.repoPath === "/r/a" ? new Promise<RepoSummary>((answer) => (answerA = answer)) : summary(String(args.repoPath)),
    });
    const view = mount(<Probe paths={["/r/a", "/r/b"]} />);
    await settle();
    expect(current.loading).toBe(true);

    // The set changes while the pass waits for its first repository: that answer, when it comes,
    // is not shown and the pass goes no further.
    view.rerender(<Probe paths={["/r/c"]} />);
    await settle();
    act(() => answerA(summary("/r/a")));
    await settle(4, 50);
    expect(callsOf("get_repo_summary").map((a) => a.repoPath)).toEqual(["/r/a", "/r/c"]);
    expect([...current.summaries.keys()]).toEqual(["/r/c"]);
    expect(current.loading).toBe(false);
  });
});
