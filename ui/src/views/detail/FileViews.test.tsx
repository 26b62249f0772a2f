import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { BlameLine, FileHistoryEntry } from "@/lib/types";
import { callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { BlameView } from "./BlameView";
import { FileHistoryView } from "./FileHistoryView";
import { BLAME_TINTS } from "./rules";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function lines(...spec: [hash: string, content: string][]): BlameLine[] {
  return spec.map(([hash, content], i) => ({
    hash: hash.repeat(40).slice(0, 40),
    lineNum: i + 1,
    content,
    author: `Author ${hash}`,
    date: Math.floor(Date.now() / 1000) - 86_400 * 3,
    summary: `Summary ${hash}`,
  }));
}

function entry(n: number): FileHistoryEntry {
  return { hash: `${n}`.repeat(40).slice(0, 40), shortHash: `${n}`.repeat(7), message: `Change ${n}\nbody`, author: "Erin", date: `${n} days ago` };
}

let container: HTMLDivElement;
let root: Root;
let core: Handlers;

const text = () => container.textContent ?? "";
const rows = () => [...container.querySelectorAll<HTMLElement>('[role="row"]')];

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  ({ container, root } = mount());
  core = installFakeCore({});
});

afterEach(() => {
  unmountAll();
});

describe("BlameView", () => {
  const renderBlame = (filePath: string, commitHash: string | null = "c1", onSelectCommit = vi.fn()) => {
    act(() =>
      root.render(<BlameView repoPath={REPO} filePath={filePath} commitHash={commitHash} onSelectCommit={onSelectCommit} />),
    );
    return onSelectCommit;
  };

  it("names each block's commit once, on its first row, and tints every row by its commit", async () => {
    core.blame_file = () => ({ lines: lines(["a", "one"], ["a", "two"], ["b", "three"], ["a", "four"]) });
    const onSelect = renderBlame("src/app.ts");
    expect(text()).toContain("Loading blame...");
    await settle();

    expect(callsOf("blame_file")).toEqual([{ repoPath: REPO, filePath: "src/app.ts", commit: "c1" }]);
    expect(rows().map((r) => r.querySelector("button")?.textContent ?? null)).toEqual(["aaaaaaa", null, "bbbbbbb", "aaaaaaa"]);
    expect(rows()[0].textContent).toContain("Author a3d ago");
    const tints = rows().map((r) => BLAME_TINTS.find((t) => r.classList.contains(t)));
    expect(tints).toEqual([BLAME_TINTS[0], BLAME_TINTS[0], BLAME_TINTS[1], BLAME_TINTS[0]]);

    act(() => rows()[2].querySelector("button")!.click());
    expect(onSelect).toHaveBeenCalledWith("b".repeat(40));
  });

  it("shows only the blame of the file last asked for, whatever order the answers come in", async () => {
    const slow = deferred<unknown>();
    core.blame_file = ({ filePath }) => (filePath === "old.ts" ? slow.promise : lines(["n", "new content"]));
    renderBlame("old.ts");
    await settle();
    renderBlame("new.ts");
    await settle();
    expect(text()).toContain("new content");

    slow.resolve(lines(["o", "old content"]));
    await settle();
    expect(text()).toContain("new content");
    expect(text()).not.toContain("old content");
  });

  it.each([
    ["a failure", () => Promise.reject(new CommandFailure("blame_file", "no such path 'x' in c1")), "no such path 'x' in c1"],
    ["an empty file", () => ({ lines: [] }), "No blame data"],
  ])("shows %s as text", async (_, answer, shown) => {
    core.blame_file = answer;
    renderBlame("x");
    await settle();
    expect(text()).toBe(shown);
  });

  it("tells a file too large to blame apart from other failures, and offers its history only when it can", async () => {
    const refusal = {
      code: "INTERNAL",
      message: "big.bin is too large to blame (too many lines)",
      operation: "blame",
      details: { reason: "tooLarge", path: "big.bin", fileBytes: 900, limitBytes: 1000, tooManyLines: true },
    };
    core.blame_file = () => Promise.reject(new CommandFailure("blame_file", refusal));
    const onShowHistory = vi.fn();
    act(() => root.render(<BlameView repoPath={REPO} filePath="big.bin" commitHash="c1" onShowHistory={onShowHistory} />));
    await settle();
    expect(container.querySelector('[role="status"]')?.textContent).toBe(refusal.message + "Show file history");
    act(() => [...container.querySelectorAll("button")].find((b) => b.textContent === "Show file history")!.click());
    expect(onShowHistory).toHaveBeenCalledTimes(1);

    // Without a history to open, the message stands alone.
    act(() => root.render(<BlameView repoPath={REPO} filePath="big.bin" commitHash="c2" />));
    await settle();
    expect(text()).toBe(refusal.message);
    expect(container.querySelector("button")).toBeNull();

    // Another failure with details is not taken for it.
    core.blame_file = () =>
      Promise.reject(new CommandFailure("blame_file", { code: "INTERNAL", message: "boom", details: { reason: "other" } }));
    act(() => root.render(<BlameView repoPath={REPO} filePath="big.bin" commitHash="c3" onShowHistory={onShowHistory} />));
    await settle();
    expect(text()).toBe("boom");
    expect(container.querySelector("button")).toBeNull();
  });

  it("blames the working tree without a commit", async () => {
    core.blame_file = () => lines(["a", "x"]);
    renderBlame("x", null);
    await settle();
    expect(callsOf("blame_file")).toEqual([{ repoPath: REPO, filePath: "x", commit: null }]);
  });
});

describe("FileHistoryView", () => {
  const renderHistory = (onSelectCommit = vi.fn()) => {
    act(() => root.render(<FileHistoryView repoPath={REPO} filePath="README.md" onSelectCommit={onSelectCommit} />));
    return onSelectCommit;
  };
  const list = () => container.querySelector<HTMLElement>('[role="listbox"]')!;
  const selectedIndex = () =>
    [...container.querySelectorAll('[role="option"]')].findIndex((o) => o.getAttribute("aria-selected") === "true");
  const press = (key: string) =>
    act(() => list().dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));

  it("lists the file's commits and shows the diff of the chosen one, coloured by line", async () => {
    core.file_history = () => ({ entries: [entry(1), entry(2)] });
    core.file_diff_at_commit = ({ commit }) =>
      `diff --git a/README.md b/README.md\n--- a/README.md\n+++ b/README.md\n@@ -1 +1 @@\n-before\n+after ${String(commit).slice(0, 1)}`;
    const onSelect = renderHistory();
    expect(text()).toContain("Loading history...");
    await settle();
    expect(text()).toContain("1111111Change 1Erin1 days ago");
    expect(text()).not.toContain("body");

    act(() => (container.querySelector('[data-index="1"]') as HTMLElement).click());
    await settle();
    expect(onSelect).toHaveBeenCalledWith("2".repeat(40));
    expect(callsOf("file_diff_at_commit")).toEqual([{ repoPath: REPO, filePath: "README.md", commit: "2".repeat(40) }]);
    expect(text()).toContain("Diff at 2222222");
    const looks = [...container.querySelectorAll('[aria-label="History diff"] > div')].map((d) => [d.textContent, d.className]);
    const kind = (line: string) => looks.find(([t]) => t === line)?.[1] ?? "";
    expect(kind("+after 2")).toContain("text-green");
    expect(kind("-before")).toContain("text-red");
    expect(kind("@@ -1 +1 @@")).toContain("text-blue");
    expect(kind("+++ b/README.md")).not.toMatch(/text-(green|red|blue)/);
  });

  it("moves with the arrow keys from the first entry and never past the last", async () => {
    core.file_history = () => [entry(1), entry(2), entry(3)];
    core.file_diff_at_commit = () => "";
    renderHistory();
    await settle();
    expect(selectedIndex()).toBe(-1);
    press("ArrowUp");
    expect(selectedIndex()).toBe(0);
    press("ArrowDown");
    press("ArrowDown");
    press("ArrowDown");
    expect(selectedIndex()).toBe(2);
    press("ArrowUp");
    expect(selectedIndex()).toBe(1);
  });

  it("shows a diff that cannot be read as its message, and only the latest entry's diff", async () => {
    const slow = deferred<string>();
    core.file_history = () => [entry(1), entry(2)];
    core.file_diff_at_commit = ({ commit }) => {
      if (String(commit).startsWith("1")) return slow.promise;
      throw new CommandFailure("file_diff_at_commit", "bad object 2222");
    };
    renderHistory();
    await settle();
    press("ArrowDown");
    await settle();
    expect(text()).toContain("Loading diff...");
    press("ArrowDown");
    await settle();
    expect(text()).toContain("Error: bad object 2222");

    slow.resolve("+stale line");
    await settle();
    expect(text()).not.toContain("stale line");
    expect(text()).toContain("Error: bad object 2222");
  });

  it.each([
    ["a failure", () => Promise.reject(new CommandFailure("file_history", "not a git repository")), "not a git repository"],
    ["no commits", () => ({ entries: [] }), "No history"],
  ])("shows %s as text", async (_, answer, shown) => {
    core.file_history = answer;
    renderHistory();
    await settle();
    expect(text()).toBe(shown);
  });
});
