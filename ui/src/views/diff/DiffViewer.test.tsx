import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { expandDiff } from "@/lib/diff";
import type { ChangedFileRow, DiffStatus, FileDiffWire, ParsedDiff, ParsedLine } from "@/lib/types";
import { mount, unmountAll } from "@/test/render";
import { DiffViewer, type DiffViewerProps } from "./DiffViewer";

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  // The page has no layout here: give every box a size, so that the list draws its rows.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
});

function render(props: DiffViewerProps) {
  act(() =>
    root.render(
      <TooltipProvider>
        <DiffViewer {...props} />
      </TooltipProvider>,
    ),
  );
}

const text = () => container.textContent ?? "";
const button = (label: string) =>
  [...container.querySelectorAll("button")].find((b) => b.textContent === label) ?? null;

const file = (path: string, status = "M", size?: number): ChangedFileRow => ({
  file: path,
  status,
  added: 0,
  removed: 0,
  binary: false,
  ...(size === undefined ? {} : { size }),
});

function diffOf(parsed: ParsedLine[], status: DiffStatus = "ok", raw = ""): ParsedDiff {
  return { status, parsed, showBothGutters: true, raw };
}

/** A diff of `total` rows: one hunk, then additions and context. */
function diffWithRows(total: number): ParsedDiff {
  const rows: ParsedLine[] = [{ type: "hunk", hunkNum: 1, startLine: 1, endLine: total, context: "", rawHeader: "@@ -1 +1 @@" }];
  for (let i = 1; i < total; i++) {
    rows.push(i % 2 ? { type: "add", line: `+a${i}`, oldNum: null, newNum: i } : { type: "ctx", line: ` c${i}`, oldNum: i, newNum: i });
  }
  return diffOf(rows);
}

/** The wire answer for a raw diff whose headers are well formed, expanded as the page does. */
function fromRaw(raw: string, status: DiffStatus = "ok"): ParsedDiff {
  const lines = raw.split("\n");
  let hunkNum = 0;
  const hunks: FileDiffWire["hunks"] = [];
  lines.forEach((line, rawLine) => {
    const m = line.match(/^(@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,\d+)? @@)(.*)$/);
    if (!m) return;
    const [, rawHeader, oldStart, oldCount = "1", newStart, context] = m;
    hunks.push({
      hunkNum: ++hunkNum,
      startLine: +oldStart,
      endLine: Math.max(0, +oldStart + +oldCount - 1),
      context: context.trim(),
      rawHeader,
      oldStart: +oldStart,
      newStart: +newStart,
      rawLine,
    });
  });
  return expandDiff({ status, showBothGutters: true, raw, hunks });
}

describe("large diff guard", () => {
  it.each([
    [3000, null],
    [3001, "This may take a moment to render"],
    [10_001, "Very large diff — may be slow to render"],
    [50_001, "Extremely large diff — consider viewing in an external tool"],
  ])("a diff of %d rows shows %s", (total, note) => {
    render({ diff: diffWithRows(total), fileInfo: file("a.txt") });
    if (note === null) {
      expect(button("Load Full Diff")).toBeNull();
      expect(text()).toContain("a1");
      return;
    }
    expect(text()).toContain(`Large diff — ${total.toLocaleString()} lines`);
    expect(text()).toContain(`+${Math.floor(total / 2).toLocaleString()} additions`);
    // Nothing was deleted: no "−0 deletions".
    expect(text()).not.toContain("deletion");
    expect(text()).toContain("1 hunk");
    expect(text()).toContain(note);
  });

  it("takes its threshold from the host, and none at all at 0", () => {
    render({ diff: diffWithRows(200), fileInfo: file("a.txt"), largeDiffThreshold: 100 });
    expect(button("Load Full Diff")).not.toBeNull();
    render({ diff: diffWithRows(20_000), fileInfo: file("a.txt"), largeDiffThreshold: 0 });
    expect(button("Load Full Diff")).toBeNull();
  });

  it("draws the rows on the next frame after Load Full Diff, and forgets that for another file", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    const big = diffWithRows(4000);
    render({ diff: big, fileInfo: file("a.txt") });

    act(() => button("Load Full Diff")!.click());
    expect(button("Loading...")?.disabled).toBe(true);
    act(() => frames.splice(0).forEach((cb) => cb(0)));
    expect(button("Loading...")).toBeNull();
    expect(button("Load Full Diff")).toBeNull();
    expect(text()).toContain("a1");

    // A reload of the same file keeps the accepted diff.
    render({ diff: diffWithRows(4000), fileInfo: file("a.txt") });
    expect(button("Load Full Diff")).toBeNull();
    // Another file asks again, and so does the first one after it.
    render({ diff: big, fileInfo: file("b.txt") });
    expect(button("Load Full Diff")).not.toBeNull();
    render({ diff: big, fileInfo: file("a.txt") });
    expect(button("Load Full Diff")).not.toBeNull();
  });
});

describe("a diff too large to answer at once", () => {
  const page = (raw: string, nextOffset: number | null): FileDiffWire => {
    const rawLine = raw.split("\n").findIndex((l) => l.startsWith("@@ "));
    const hunks =
      rawLine < 0
        ? []
        : [{ hunkNum: 1, startLine: 1, endLine: 3, context: "", rawHeader: "@@ -1,3 +1,3 @@", oldStart: 1, newStart: 1, rawLine }];
    return { status: "ok", showBothGutters: true, raw, hunks, nextOffset };
  };
  const first = "diff --git a/big.txt b/big.txt\n--- a/big.txt\n+++ b/big.txt\n@@ -1,3 +1,3 @@\n-old one\n+new one\n";
  const second = " kept two\n-old three\n+new three\n";
  const large = { oldBytes: 40, newBytes: 40, diffBytes: first.length + second.length, rows: 6, added: 2, removed: 2, hunks: 1 };

  it("shows its counts behind the guard, then fetches its pages in order and draws them as one diff", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    const load = vi.fn((offset: number) =>
      Promise.resolve(offset === 0 ? page(first, first.length) : page(second, null)),
    );
    const diff = expandDiff({ ...page("diff --git a/big.txt b/big.txt\n", null), hunks: [], large }, load);
    // Even below the row threshold: its rows are not there until asked for.
    render({ diff, fileInfo: file("big.txt") });
    expect(text()).toContain("Large diff — 6 lines");
    expect(text()).toContain("+2 additions");
    expect(text()).toContain("−2 deletions");
    expect(load).not.toHaveBeenCalled();

    act(() => button("Load Full Diff")!.click());
    await act(async () => {
      frames.splice(0).forEach((cb) => cb(0));
      await Promise.resolve();
    });
    // The rows end near the view's bottom, so the next page follows the first.
    await vi.waitFor(() => expect(text()).toContain("new three"));
    expect(load.mock.calls.map(([offset]) => offset)).toEqual([0, first.length]);
    const lines = [...container.querySelectorAll("[data-index]")].map((row) => row.textContent);
    expect(lines).toHaveLength(6);
    expect(lines[0]).toContain("Hunk 1");
    expect(lines[3]).toMatch(/^2\s*2\s*kept two$/);
  });
});

describe("presentation by status", () => {
  it.each([
    ["C", "a.txt → b.txt", "File copied — no content changes"],
    ["R", "b.txt", "File renamed — no content changes"],
    ["M", "old name.txt → new name.txt", "File renamed — no content changes"],
    ["A", "empty.txt", "Empty file"],
  ])("a diff without hunks of a file with status %s (%s) reads %s", (status, path, note) => {
    render({ diff: diffOf([], "no-hunks"), fileInfo: file(path, status) });
    expect(text()).toBe(`1${note}`);
  });

  it("says so when there is no diff", () => {
    render({ diff: diffOf([], "empty"), fileInfo: file("a.txt") });
    expect(text()).toBe("No diff available");
  });
});

describe("rows", () => {
  const raw = "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@ section\n foo(bar)\n-call(bar)\n+call(baz)\n";

  it("marks only the changed words of a replaced line", () => {
    render({ diff: fromRaw(raw), fileInfo: file("f.txt") });
    const marks = [...container.querySelectorAll("span.rounded-\\[2px\\]")].map((s) => s.textContent);
    expect(marks).toEqual(["bar", "baz"]);
  });

  it("draws an untracked file's lines as content: no '+', no tint", () => {
    const added = fromRaw("@@ -0,0 +1,2 @@\n+one\n+two\n");
    render({ diff: added, fileInfo: file("new.txt", "A") });
    const kinds = () => [...container.querySelectorAll("[data-kind]")].map((r) => r.getAttribute("data-kind"));
    const lines = () => [...container.querySelectorAll("[data-kind]")].map((r) => r.textContent);
    expect(kinds()).toEqual(["add", "add"]);
    expect(lines()).toEqual(["1+ one", "2+ two"]);

    render({ diff: added, fileInfo: file("new.txt", "?") });
    expect(kinds()).toEqual(["ctx", "ctx"]);
    expect(lines()).toEqual(["1  one", "2  two"]);
  });

  it("gives hunk rows their title, context and, with an action, the button", () => {
    const onStageHunk = vi.fn();
    render({ diff: fromRaw(raw), fileInfo: file("f.txt"), onStageHunk, hunkActionLabel: "Stage Hunk" });
    expect(text()).toContain("Hunk 1 : Lines 1-2section");
    act(() => button("Stage Hunk")!.click());
    expect(onStageHunk).toHaveBeenCalledWith("@@ -1,2 +1,2 @@");

    render({ diff: fromRaw(raw), fileInfo: file("f.txt") });
    expect(container.querySelectorAll("button")).toHaveLength(0);
  });

  it("faces three removed lines with one added line side by side, empty cells for the rest", () => {
    render({
      diff: fromRaw("@@ -1,3 +1,1 @@\n-a = 1\n-b = 2\n-c = 3\n+a = 10\n"),
      fileInfo: file("f.txt"),
      mode: "split",
    });
    const cells = [...container.querySelectorAll("[data-cell]")].map((c) => c.textContent);
    expect(cells).toEqual(["1- a = 1", "1+ a = 10", "2- b = 2", "", "3- c = 3", ""]);
  });
});

describe("syntax colours", () => {
  const coloured = () => container.querySelectorAll("[data-text] span[style]").length;
  // Colours arrive from the background; let them in, within act, until the check holds.
  async function until(check: () => boolean) {
    for (let i = 0; i < 400 && !check(); i++) {
      await act(async () => {
        await new Promise((resolve) => setTimeout(resolve, 25));
      });
    }
    expect(check()).toBe(true);
  }

  it("shows a new diff plain at once and colours it when its own colours arrive", async () => {
    // Context and an addition: no word marks, which would take the colours' place.
    const first = fromRaw("@@ -1 +1,2 @@\n const a = 1;\n+let b = 2;\n");
    render({ diff: first, fileInfo: file("src/a.ts"), theme: "github-dark" });
    expect(text()).toContain("const a = 1;");
    await until(() => coloured() > 0);

    // A newly loaded diff: the colours of the last one do not carry over to it.
    const second = fromRaw("@@ -1 +1,2 @@\n const b = 1;\n+let c = 2;\n");
    render({ diff: second, fileInfo: file("src/a.ts"), theme: "github-dark" });
    expect(coloured()).toBe(0);
    expect(text()).toContain("const b = 1;");
    await until(() => coloured() > 0);

    render({ diff: second, fileInfo: file("src/a.ts"), theme: "github-dark", syntaxHighlight: false });
    expect(coloured()).toBe(0);
  }, 30_000);
});

