import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { CommandFailure } from "@/lib/ipc";
import type { BlameLine, CommitDetail as Detail, CommitDetailFile, FileDiffWire } from "@/lib/types";
import { DEFAULT_LAYOUT, OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, emitted, fireEvent, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { CommitDetail } from "./CommitDetail";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

function file(path: string, fields: Partial<CommitDetailFile> = {}): CommitDetailFile {
  return { file: path, status: "M", added: 1, removed: 0, binary: false, ...fields };
}

function detail(hash: string, files: CommitDetailFile[], message = `Message of ${hash}`): Detail {
  return { hash, message, author: "Erin Example", date: "2024-05-01T12:00:00Z", files };
}

function wire(raw: string): FileDiffWire {
  const lines = raw.split("\n");
  const at = lines.findIndex((l) => l.startsWith("@@"));
  return {
    status: "ok",
    showBothGutters: true,
    raw,
    hunks: [{ hunkNum: 1, startLine: 1, endLine: 2, context: "", rawHeader: "@@ -1 +1 @@", oldStart: 1, newStart: 1, rawLine: at }],
  };
}

const diffOf = (text: string) => wire(`diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-old\n+${text}\n`);

function blameLine(hash: string, lineNum: number, content: string): BlameLine {
  return { hash, lineNum, content, author: "Erin Example", date: 1_700_000_000, summary: `summary ${hash}` };
}

/** An answer the test gives when it chooses, to put answers out of their order. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let container: HTMLDivElement;
let root: Root;
let core: Handlers;
let setHash: ReturnType<typeof vi.fn<(hash: string | null) => void>>;

function render(hash: string, fields: Partial<RepoTabState> = {}) {
  const tab: RepoTabState = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    layout: DEFAULT_LAYOUT,
    selectedCommitHash: hash,
    setSelectedCommitHash: setHash,
    updateLayout: vi.fn(),
    ...fields,
  };
  act(() =>
    root.render(
      <TooltipProvider>
        <RepoTabContext.Provider value={tab}>
          <CommitDetail repoPath={REPO} hash={hash} />
        </RepoTabContext.Provider>
      </TooltipProvider>,
    ),
  );
}

const text = () => container.textContent ?? "";
const fileRows = () => [...container.querySelectorAll<HTMLElement>('[aria-label="Files changed"] [role="option"]')];
const rowByPath = (path: string) => container.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`)!;
const tabButton = (name: string) =>
  [...container.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) => b.textContent === name)!;

function click(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    el.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
}

function key(el: Element, keyName: string, init: KeyboardEventInit = {}) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key: keyName, bubbles: true, cancelable: true, ...init }));
  });
}

beforeEach(() => {
  // The lists are virtualised: they draw the rows that fit the height they measure.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  ({ container, root } = mount());
  container.style.height = "600px";
  setHash = vi.fn<(hash: string | null) => void>();
  core = installFakeCore({
    get_commit_detail: ({ hash }) =>
      detail(String(hash), [
        file("README.md", { added: 3, removed: 2 }),
        file("src/old.ts → src/new.ts", { status: "R", added: 0, removed: 0 }),
        file("logo.png", { status: "A", binary: true, added: 0, removed: 0 }),
      ]),
    get_file_diff: ({ file: f }) => diffOf(`text of ${String(f)}`),
    blame_file: () => ({ lines: [blameLine("a".repeat(40), 1, "first"), blameLine("b".repeat(40), 2, "second")] }),
    file_history: () => ({ entries: [] }),
  });
});

afterEach(() => {
  unmountAll();
});

describe("CommitDetail", () => {
  it("shows the commit's files with their counts, renames and message", async () => {
    core.get_commit_detail = () => ({
      ...detail("c1", [
        file("README.md", { added: 3, removed: 2 }),
        file("src/old.ts → src/new.ts", { status: "R", added: 0, removed: 0 }),
        file("logo.png", { status: "A", binary: true, added: 0, removed: 0 }),
      ]),
      message: "Fix the parser\n\nCloses #12 and gh-7",
    });
    render("c1");
    expect(text()).toContain("Loading commit...");
    await settle();

    expect(text()).toContain("Files Changed");
    expect(fileRows().map((r) => r.textContent)).toEqual(["MREADME.md+3-2", "Rsrc/new.ts ← old.ts", "Alogo.pngbinary"]);
    expect(text()).toContain("Erin Example · ");
    expect(text()).toContain("c1");
    expect(text()).toContain("Select a file to view diff");

    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => [a.textContent, a.title])).toEqual([
      ["#12", "Issue #12"],
      ["gh-7", "Issue gh-7"],
    ]);
    click(links[1]);
    expect(emitted("open-issue-view")).toEqual([{ number: 7 }]);
  });

  it("says so when the commit cannot be read and when it changed nothing", async () => {
    core.get_commit_detail = () => {
      throw new CommandFailure("get_commit_detail", "bad revision");
    };
    render("gone");
    await settle();
    expect(text()).toBe("Failed to load commit detail");

    core.get_commit_detail = ({ hash }) => detail(String(hash), []);
    render("empty");
    await settle();
    expect(text()).toContain("No files changed");
  });

  it("never shows the files of a commit the user has already left", async () => {
    const slow = deferred<Detail>();
    core.get_commit_detail = ({ hash }) => (hash === "old" ? slow.promise : detail("new", [file("new-file.txt")]));
    render("old");
    await settle();
    render("new");
    await settle();
    expect(fileRows().map((r) => r.dataset.path)).toEqual(["new-file.txt"]);

    slow.resolve(detail("old", [file("old-file.txt")]));
    await settle();
    expect(fileRows().map((r) => r.dataset.path)).toEqual(["new-file.txt"]);
    expect(text()).toContain("Message of new");
  });

  it("loads the chosen file's diff at the commit and keeps only the latest file's answer", async () => {
    const slowReadme = deferred<FileDiffWire>();
    core.get_file_diff = ({ file: f }) => (f === "README.md" ? slowReadme.promise : diffOf(`text of ${String(f)}`));
    render("c1");
    await settle();

    click(rowByPath("README.md"));
    await settle();
    expect(text()).toContain("Loading diff...");
    expect(callsOf("get_file_diff")).toEqual([
      { repoPath: REPO, file: "README.md", staged: false, commitHash: "c1", contextLines: 3 },
    ]);

    click(rowByPath("src/old.ts → src/new.ts"));
    await settle();
    expect(text()).toContain("text of src/old.ts → src/new.ts");

    slowReadme.resolve(diffOf("stale readme"));
    await settle();
    expect(text()).not.toContain("stale readme");
    expect(text()).toContain("text of src/old.ts → src/new.ts");
    expect(rowByPath("src/old.ts → src/new.ts").getAttribute("aria-selected")).toBe("true");
  });

  it("keeps the diff on screen while an option change reloads it", async () => {
    const next = deferred<FileDiffWire>();
    render("c1");
    await settle();
    click(rowByPath("README.md"));
    await settle();
    expect(text()).toContain("text of README.md");

    core.get_file_diff = () => next.promise;
    render("c1", { layout: { ...DEFAULT_LAYOUT, contextLines: 10, ignoreWhitespace: true } });
    await settle();
    expect(callsOf("get_file_diff").at(-1)).toEqual({
      repoPath: REPO,
      file: "README.md",
      staged: false,
      commitHash: "c1",
      contextLines: 10,
      ignoreWhitespace: true,
    });
    expect(text()).not.toContain("Loading diff...");
    expect(text()).toContain("text of README.md");

    next.resolve(diffOf("wider README.md"));
    await settle();
    expect(text()).toContain("wider README.md");
  });

  it("moves through the files with the arrow keys, from the first and never past either end", async () => {
    render("c1");
    await settle();
    const column = container.querySelector('[aria-label="Commit"]')!;
    const chosen = () => fileRows().find((r) => r.getAttribute("aria-selected") === "true")?.dataset.path;

    key(column, "ArrowDown");
    expect(chosen()).toBe("README.md");
    key(column, "ArrowUp");
    expect(chosen()).toBe("README.md");
    key(column, "ArrowDown");
    key(column, "ArrowDown");
    key(column, "ArrowDown");
    expect(chosen()).toBe("logo.png");
    // With a modifier the keys are not the list's.
    key(column, "ArrowUp", { shiftKey: true });
    expect(chosen()).toBe("logo.png");
  });

  it("opens blame at a line for its own commit only, whichever file was chosen", async () => {
    render("HEAD");
    await settle();
    click(rowByPath("README.md"));
    await settle();

    act(() => fireEvent("open-file-blame", { filePath: "src/app.ts", line: 2, commitHash: "other" }));
    await settle();
    expect(tabButton("Diff").getAttribute("aria-selected")).toBe("true");
    expect(callsOf("blame_file")).toEqual([]);

    act(() => fireEvent("open-file-blame", { filePath: "src/app.ts", line: 2, commitHash: "HEAD" }));
    await settle();
    expect(tabButton("Blame").getAttribute("aria-selected")).toBe("true");
    expect(callsOf("blame_file")).toEqual([{ repoPath: REPO, filePath: "src/app.ts", commit: "HEAD" }]);
    expect(text()).toContain("second");
  });

  it("selects a blame block's commit in the log and opens it on the same file", async () => {
    render("c1");
    await settle();
    click(rowByPath("src/old.ts → src/new.ts"));
    click(tabButton("Blame"));
    await settle();
    expect(callsOf("blame_file")).toEqual([{ repoPath: REPO, filePath: "src/new.ts", commit: "c1" }]);

    const hashButton = [...container.querySelectorAll("button")].find((b) => b.textContent === "bbbbbbb")!;
    expect(hashButton.title).toBe("summary " + "b".repeat(40));
    click(hashButton);
    expect(setHash).toHaveBeenCalledWith("b".repeat(40));

    core.get_commit_detail = ({ hash }) => detail(String(hash), [file("src/new.ts")]);
    render("b".repeat(40));
    await settle();
    expect(tabButton("Diff").getAttribute("aria-selected")).toBe("true");
    expect(rowByPath("src/new.ts").getAttribute("aria-selected")).toBe("true");
    expect(callsOf("get_file_diff").at(-1)).toMatchObject({ file: "src/new.ts", commitHash: "b".repeat(40) });
  });

  it("offers the history of a file too large to blame, and opens it there", async () => {
    core.blame_file = () =>
      Promise.reject(
        new CommandFailure("blame_file", {
          code: "INTERNAL",
          message: "README.md is too large to blame (9.0 MB; files over 4 MB are not blamed)",
          operation: "blame",
          details: { reason: "tooLarge", path: "README.md", fileBytes: 9 << 20, limitBytes: 4 << 20, tooManyLines: false },
        }),
      );
    render("c1");
    await settle();
    click(rowByPath("README.md"));
    click(tabButton("Blame"));
    await settle();
    expect(text()).toContain("README.md is too large to blame (9.0 MB; files over 4 MB are not blamed)");
    expect(text()).not.toContain("No blame data");

    click([...container.querySelectorAll("button")].find((b) => b.textContent === "Show file history")!);
    await settle();
    expect(tabButton("History").getAttribute("aria-selected")).toBe("true");
    expect(callsOf("file_history")).toEqual([{ repoPath: REPO, filePath: "README.md" }]);
  });

  it("resets the chosen file and tab when another commit is selected", async () => {
    render("c1");
    await settle();
    click(rowByPath("README.md"));
    click(tabButton("History"));
    await settle();
    expect(callsOf("file_history")).toEqual([{ repoPath: REPO, filePath: "README.md" }]);

    render("c2");
    await settle();
    expect(text()).toContain("Select a file to view diff");
    expect(fileRows().some((r) => r.getAttribute("aria-selected") === "true")).toBe(false);
  });
});
