import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MergePreview } from "@/lib/types";
import { callsOf, installFakeCore } from "@/test/fakeCore";
import type { MergeMode } from "./model";
import { useMergePreview, type ShownPreview } from "./useMergePreview";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO = "/w/repo";
const previewOf = (branch: string, commitCount: number): MergePreview => ({ currentBranch: "main", sourceBranch: branch, commitCount, canFastForward: false });

let shown: ShownPreview;
function Probe({ mode, source, configuring }: { mode: MergeMode; source: string; configuring: boolean }) {
  const state = useMergePreview(REPO, mode, source, configuring);
  useEffect(() => {
    shown = state;
  });
  return null;
}

let container: HTMLDivElement;
let root: Root;
const render = (mode: MergeMode, source: string, configuring = true) => act(() => root.render(<Probe mode={mode} source={source} configuring={configuring} />));
async function settle() {
  for (let i = 0; i < 4; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("the merge preview", () => {
  it("shows only the answer for the source chosen last, however late an earlier one comes", async () => {
    const pending = new Map<string, (value: MergePreview) => void>();
    installFakeCore({ merge_preview: (a) => new Promise((resolve) => pending.set(a.branch as string, resolve)) });
    render("merge", "a");
    await settle();
    render("merge", "b");
    await settle();
    expect(shown).toMatchObject({ due: true, loading: true, value: null });
    pending.get("b")!(previewOf("b", 3));
    await settle();
    pending.get("a")!(previewOf("a", 7));
    await settle();
    expect(shown).toEqual({ due: true, loading: false, value: previewOf("b", 3), replayed: null });
    // Back on a source whose answer came too late to count, the preview is read again.
    render("merge", "a");
    await settle();
    expect(shown.loading).toBe(true);
    expect(callsOf("merge_preview").map((c) => c.branch)).toEqual(["a", "b", "a"]);
  });

  it.each([
    ["a merge does not count replayed commits", "merge", true, true, { value: previewOf("f", 2), replayed: null }, 0],
    ["a rebase counts its own commits", "rebase", true, true, { value: previewOf("f", 2), replayed: 5 }, 1],
    ["a rebase whose count fails still previews", "rebase", true, false, { value: previewOf("f", 2), replayed: null }, 1],
    ["a failed preview shows nothing", "rebase", false, true, { value: null, replayed: null }, 1],
  ] as const)("%s", async (_name, mode, previewAnswers, countAnswers, expected, counts) => {
    installFakeCore({
      merge_preview: (a) => {
        if (!previewAnswers) throw new Error("unreadable");
        return previewOf(a.branch as string, 2);
      },
      count_commits_between: () => {
        if (!countAnswers) throw new Error("unreadable");
        return 5;
      },
    });
    render(mode, "f");
    await settle();
    expect(shown).toEqual({ due: true, loading: false, ...expected });
    expect(callsOf("count_commits_between")).toHaveLength(counts);
  });

  it.each([
    ["outside configuring", "f", false],
    ["without a source", "", true],
  ])("asks nothing %s", async (_name, source, configuring) => {
    installFakeCore({ merge_preview: (a) => previewOf(a.branch as string, 1) });
    render("merge", source, configuring);
    await settle();
    expect(shown).toEqual({ due: false, loading: false, value: null, replayed: null });
    expect(callsOf("merge_preview")).toEqual([]);
  });
});
