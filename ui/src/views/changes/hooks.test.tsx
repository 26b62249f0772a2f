import { act, useEffect } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileDiffWire } from "@/lib/types";
import { callsOf, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import type { FocusEntry, ListPaths, SelectionState } from "./selection";
import { EMPTY_DIFF, useFocusedDiff } from "./useFocusedDiff";
import { useStagingSelection } from "./useStagingSelection";
import { useWorkingTree } from "./useWorkingTree";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

let core: Handlers;
let root: Root;

beforeEach(() => {
  core = installFakeCore({ get_commit_context: () => ({ staged: [], unstaged: [] }) });
  ({ root } = mount());
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
});

/**
 * Mounts a component that only calls `hook`; `committed` holds what each committed render
 * returned (a render React threw away for an update made while rendering is not in it).
 */
function mountHook<P, R>(hook: (props: P) => R, props: NoInfer<P>) {
  const committed: R[] = [];
  function Probe({ p }: { p: P }) {
    const result = hook(p);
    useEffect(() => {
      committed.push(result);
    });
    return null;
  }
  act(() => root.render(<Probe p={props} />));
  return {
    committed,
    get current(): R {
      return committed[committed.length - 1];
    },
    rerender(next: NoInfer<P>) {
      act(() => root.render(<Probe p={next} />));
    },
  };
}

function wire(raw: string): FileDiffWire {
  return { status: "ok", showBothGutters: true, raw, hunks: [] };
}

// ---- the focused file's diff ----------------------------------------------------------------------

describe("useFocusedDiff", () => {
  const OPTIONS = { contextLines: 3, ignoreWhitespace: false, ignoreBlankLines: false };
  interface Props {
    focus: FocusEntry | null;
    statusKey?: string;
    fileChanges?: number;
    contextLines?: number;
  }
  const useDiffProbe = ({ focus, statusKey = "s1", fileChanges = 0, contextLines = 3 }: Props) =>
    useFocusedDiff(REPO, { ...OPTIONS, contextLines }, focus, statusKey, fileChanges);

  /** Each read of the diff waits until the test answers it, with the file's name as its text. */
  let pending: Array<{ file: string; answer: () => void }>;
  beforeEach(() => {
    pending = [];
    core.get_file_diff = ({ file }) =>
      new Promise<FileDiffWire>((resolve) => {
        pending.push({ file: String(file), answer: () => resolve(wire(`diff of ${String(file)}`)) });
      });
  });
  const answer = async (file: string) => {
    await settle();
    const read = pending.find((p) => p.file === file);
    if (!read) throw new Error(`no read of ${file} is waiting`);
    pending.splice(pending.indexOf(read), 1);
    read.answer();
    await settle();
  };
  const a: FocusEntry = { path: "a.txt", staged: false };
  const b: FocusEntry = { path: "b.txt", staged: false };

  it("keeps only the latest file's answer, and an answer that comes after the focus left never shows", async () => {
    const hook = mountHook(useDiffProbe, { focus: a });
    expect(hook.current.diffLoading).toBe(true);
    hook.rerender({ focus: b });
    await answer("b.txt");
    expect(hook.current.diff.raw).toBe("diff of b.txt");
    await answer("a.txt");
    expect(hook.current.diff.raw).toBe("diff of b.txt");
    expect(hook.current.diffLoading).toBe(false);

    hook.rerender({ focus: a });
    const shown = hook.committed.length;
    hook.rerender({ focus: null });
    // Dropped in the very render that lost the focus: no screen showed b's diff without a focus.
    expect(hook.committed.slice(shown).every((r) => r.diff === EMPTY_DIFF && !r.diffLoading)).toBe(true);
    await answer("a.txt");
    expect(hook.current.diff).toBe(EMPTY_DIFF);
    expect(hook.current.diffLoading).toBe(false);
  });

  it.each([
    { change: "a new status", next: { focus: a, statusKey: "s2" } },
    { change: "another context size", next: { focus: a, contextLines: 10 } },
    { change: "the other list", next: { focus: { path: "a.txt", staged: true } } },
  ])("reads again with the loading note after $change", async ({ next }) => {
    const hook = mountHook(useDiffProbe, { focus: a });
    await answer("a.txt");
    expect(hook.current.diffLoading).toBe(false);
    hook.rerender(next);
    expect(hook.current.diffLoading).toBe(true);
    expect(callsOf("get_file_diff")).toHaveLength(2);
    await answer("a.txt");
    expect(hook.current.diffLoading).toBe(false);
    expect(callsOf("get_file_diff")[1]).toMatchObject({ file: "a.txt", staged: next.focus.staged, contextLines: next.contextLines ?? 3 });
  });

  it("reads the focused file quietly after files change on disk, and nothing without a focus", async () => {
    const hook = mountHook(useDiffProbe, { focus: a });
    await answer("a.txt");
    const shown = hook.committed.length;
    hook.rerender({ focus: a, fileChanges: 1 });
    expect(callsOf("get_file_diff")).toHaveLength(2);
    await answer("a.txt");
    expect(hook.committed.slice(shown).some((r) => r.diffLoading)).toBe(false);
    expect(hook.current.diff.raw).toBe("diff of a.txt");

    hook.rerender({ focus: null, fileChanges: 1 });
    hook.rerender({ focus: null, fileChanges: 2 });
    expect(callsOf("get_file_diff")).toHaveLength(2);
  });
});

// ---- the working tree's lists ---------------------------------------------------------------------

describe("useWorkingTree", () => {
  it("reads on mount, not again for the first status (read alongside), but for every later one", async () => {
    const hook = mountHook(({ statusKey }: { statusKey: string }) => useWorkingTree(REPO, statusKey), { statusKey: "" });
    await settle();
    expect(callsOf("get_commit_context")).toHaveLength(1);
    hook.rerender({ statusKey: "0:1:t1" });
    await settle();
    expect(callsOf("get_commit_context")).toHaveLength(1);
    hook.rerender({ statusKey: "0:2:t2" });
    await settle();
    expect(callsOf("get_commit_context")).toHaveLength(2);
  });

  it("shows a failed read in the banner, which the next read clears unless asked to keep it", async () => {
    core.get_commit_context = () => Promise.reject(new Error("index is locked"));
    const hook = mountHook(({ statusKey }: { statusKey: string }) => useWorkingTree(REPO, statusKey), { statusKey: "" });
    await settle();
    expect(hook.current.banner).toContain("index is locked");
    expect(hook.current.firstLoad).toBe(false);

    core.get_commit_context = () => ({ staged: [], unstaged: [{ file: "a.txt", status: "M", added: 1, removed: 0, binary: false }] });
    act(() => hook.current.setBanner("Stage failed"));
    await act(() => hook.current.loadContext({ keepBanner: true }));
    expect(hook.current.banner).toBe("Stage failed");
    expect(hook.current.lists).toEqual({ staged: [], unstaged: ["a.txt"] });
    await act(() => hook.current.loadContext());
    expect(hook.current.banner).toBeNull();
  });
});

// ---- the selection and its keys -------------------------------------------------------------------

describe("useStagingSelection", () => {
  const LISTS: ListPaths = { staged: ["s1.txt", "s2.txt"], unstaged: ["a.txt", "b.txt", "c.txt"] };

  function mountSelection(lists: ListPaths = LISTS) {
    const selectDiffText = vi.fn();
    const hook = mountHook(({ lists: l }: { lists: ListPaths }) => useStagingSelection(l, selectDiffText), { lists });
    return { hook, selectDiffText };
  }

  /** A key press as the pane's handler sees it; `outside`: from an element not inside the pane (a portal's). */
  function press(key: string, mods: { meta?: boolean; shift?: boolean; alt?: boolean; outside?: boolean; prevented?: boolean } = {}) {
    const preventDefault = vi.fn();
    const event = {
      key,
      metaKey: !!mods.meta,
      ctrlKey: false,
      shiftKey: !!mods.shift,
      altKey: !!mods.alt,
      defaultPrevented: !!mods.prevented,
      preventDefault,
      target: {},
      currentTarget: { contains: () => !mods.outside },
    } as unknown as React.KeyboardEvent;
    return { event, preventDefault };
  }

  const focusOn = (path: string, staged = false) => ({ path, staged });

  it.each([
    { name: "ArrowDown moves the focus to the next row", key: "ArrowDown", mods: {}, focus: focusOn("c.txt"), unstaged: ["c.txt"], handled: true },
    { name: "ArrowUp moves the focus to the row above", key: "ArrowUp", mods: {}, focus: focusOn("a.txt"), unstaged: ["a.txt"], handled: true },
    { name: "Escape clears the selection", key: "Escape", mods: {}, focus: null, unstaged: [], handled: false },
    { name: "Cmd+A selects the whole list of the region", key: "a", mods: { meta: true }, focus: focusOn("a.txt"), unstaged: ["a.txt", "b.txt", "c.txt"], handled: true },
    { name: "Option+arrow does nothing", key: "ArrowDown", mods: { alt: true }, focus: focusOn("b.txt"), unstaged: ["b.txt"], handled: false },
    { name: "a key from outside the pane does nothing", key: "Escape", mods: { outside: true }, focus: focusOn("b.txt"), unstaged: ["b.txt"], handled: false },
    { name: "a key another handler took does nothing", key: "ArrowDown", mods: { prevented: true }, focus: focusOn("b.txt"), unstaged: ["b.txt"], handled: false },
  ])("column keys: $name", ({ key, mods, focus, unstaged, handled }) => {
    const { hook } = mountSelection();
    act(() => hook.current.click("unstaged", "b.txt", { shift: false, toggle: false }));
    const { event, preventDefault } = press(key, mods);
    act(() => hook.current.onColumnKeyDown(event));
    const s: SelectionState = hook.current.selection;
    expect(s.focus).toEqual(focus);
    expect(s.selected.unstaged).toEqual(unstaged);
    expect(preventDefault).toHaveBeenCalledTimes(handled ? 1 : 0);
  });

  it("selects the diff's text with Cmd+A while the diff is the region, from the column or the diff", () => {
    const { hook, selectDiffText } = mountSelection();
    act(() => hook.current.click("unstaged", "b.txt", { shift: false, toggle: false }));
    act(() => hook.current.setRegion("diff"));
    act(() => hook.current.onColumnKeyDown(press("a", { meta: true }).event));
    act(() => hook.current.onDiffKeyDown(press("a", { meta: true }).event));
    expect(selectDiffText).toHaveBeenCalledTimes(2);
    expect(hook.current.selection.selected.unstaged).toEqual(["b.txt"]);

    act(() => hook.current.onDiffKeyDown(press("Escape", { outside: true }).event));
    expect(hook.current.selection.focus).toEqual(focusOn("b.txt"));
    act(() => hook.current.onDiffKeyDown(press("Escape").event));
    expect(hook.current.selection.focus).toBeNull();
  });

  it("drops paths that left the lists from the selection, in the render that shows the new lists", () => {
    const { hook } = mountSelection();
    act(() => hook.current.click("unstaged", "a.txt", { shift: false, toggle: false }));
    act(() => hook.current.click("unstaged", "b.txt", { shift: false, toggle: true }));
    const shown = hook.committed.length;
    hook.rerender({ lists: { staged: LISTS.staged, unstaged: ["a.txt", "c.txt"] } });
    expect(hook.committed.slice(shown).every((r) => !r.selection.selected.unstaged.includes("b.txt"))).toBe(true);
    expect(hook.current.selection.selected.unstaged).toEqual(["a.txt"]);
    // Only the selected rows and anchors are pruned; the focus stays.
    expect(hook.current.selection.focus).toEqual(focusOn("b.txt"));
  });
});
