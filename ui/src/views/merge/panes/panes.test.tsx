import { act, useState } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { CommandFailure } from "@/lib/ipc/transport";
import { callsOf, installFakeCore } from "@/test/fakeCore";
import { mount, typeInto, unmountAll } from "@/test/render";
import { regionsOf, workingText } from "../model/fixtures";
import { mergedText } from "../model/merged";
import type { ConflictRegion, FileState, Region, Resolution, ValidationIssue } from "../model/types";
import { AiToolbarButtons } from "./AiToolbarButtons";
import { SearchBar } from "./SearchBar";
import { CONFLICT_SLOTS, conflictMarks, ISSUE_SLOTS, issueMarks } from "./Minimap";
import { resolvedLabel } from "./PaneRow";
import { aiBusyStore } from "./store";
import { ThreePaneEditor } from "./ThreePaneEditor";
import { useAiPreflight } from "./useAiPreflight";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));
const notifyWarning = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  notifyWarning: (...a: unknown[]) => notifyWarning(...a),
}));

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  // No layout here: every box gets a size, so that the lists draw their rows.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(2000);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  ({ container, root } = mount());
  aiBusyStore.set(null);
});

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
});

function fileState(regions: Region[], resolutions: Map<number, Resolution> = new Map(), extra: Partial<FileState> = {}): FileState {
  const conflicts = regions.filter((r) => r.type === "conflict");
  return {
    file: "src/app.ts",
    versions: { base: "", ours: "x", theirs: "y", working: workingText(regions) },
    parseResult: { regions, hasDiff3: false, conflictCount: conflicts.length },
    resolutions,
    resolved: false,
    loading: false,
    error: null,
    autoResolvedCount: 0,
    conflictClassifications: new Map(conflicts.map((c) => [c.id, "logic"] as const)),
    wordDiffs: new Map(),
    suggestedForAi: [],
    aiPreflightLoading: false,
    ...extra,
  };
}

/** What the window keeps: the file's state, the active conflict and the file's error. */
interface Seen {
  state: FileState;
  active: number;
  error: string | null;
  /** Replaces the file's state, as the window does when the file loads. */
  load: (state: FileState) => void;
}

function render(initial: FileState, { issues = [], search = false, replace = false }: { issues?: ValidationIssue[]; search?: boolean; replace?: boolean } = {}) {
  const seen: Seen = { state: initial, active: 0, error: null, load: () => {} };
  function Host() {
    const [state, setState] = useState(initial);
    const [active, setActive] = useState(0);
    const [error, setError] = useState<string | null>(null);
    seen.state = state;
    seen.active = active;
    seen.error = error;
    seen.load = (next) => act(() => setState(next));
    const onResolve = (id: number, r: Resolution | null) =>
      setState((s) => {
        const resolutions = new Map(s.resolutions);
        if (r) resolutions.set(id, r);
        else resolutions.delete(id);
        return { ...s, resolutions };
      });
    const common = { repoPath: "/repo", state, sourceBranch: "feature", targetBranch: "main", onResolve, onActiveConflictChange: setActive, onError: setError };
    return (
      <TooltipProvider>
        <AiToolbarButtons {...common} activeConflict={active} />
        <SearchBar state={state} open={search} replace={replace} onResolve={onResolve} onClose={() => {}} />
        <ThreePaneEditor
          {...common}
          activeConflict={active}
          showOnlyConflicts={false}
          showBase={false}
          validationIssues={issues}
          syntaxTokens={null}
        />
      </TooltipProvider>
    );
  }
  act(() => root.render(<Host />));
  return seen;
}

const pane = (kind: string) => container.querySelector(`[data-testid="merge-pane-${kind}"]`) as HTMLElement;
const heads = () => [...pane("result").querySelectorAll<HTMLElement>('[data-testid="conflict-head"], [data-testid="resolved-head"]')];
const buttonIn = (scope: ParentNode, label: string | RegExp) =>
  [...scope.querySelectorAll("button")].find((b) =>
    typeof label === "string" ? b.textContent?.trim() === label || b.title === label : label.test(b.textContent ?? ""),
  ) as HTMLButtonElement | undefined;
const click = (b: HTMLElement | undefined) => {
  if (!b) throw new Error("no such button");
  act(() => b.click());
};
const merged = (seen: Seen) => mergedText(seen.state.parseResult!.regions, seen.state.resolutions);

const three = () =>
  regionsOf(
    ["const a = 1;"],
    { ours: ["let x = ours();"], theirs: ["let x = theirs();", "log(x);"] },
    ["const b = 2;"],
    { ours: ["return x;"], theirs: ["return x + 1;"] },
    ["const c = 3;"],
    { ours: [], theirs: ["added();"] },
  );

describe("the label of a resolved conflict", () => {
  const conflict = three()[1] as ConflictRegion;
  it.each<[string, Resolution, string]>([
    ["an AI proposal", { conflictId: 1, choice: "custom", lines: ["x"], confidence: "high", reasoning: "r" }, "AI resolution"],
    ["an AI proposal edited afterwards keeps no confidence", { conflictId: 1, choice: "custom", lines: ["x"] }, "Manual edit"],
    ["the analysis' own merge", { conflictId: 1, choice: "custom", lines: ["x"], strategy: "import-merge" }, "Auto-resolved"],
    ["theirs first", { conflictId: 1, choice: "custom", lines: ["let x = theirs();", "log(x);", "let x = ours();"] }, "Accepted Both (theirs first)"],
    ["split text", { conflictId: 1, choice: "custom", lines: ["// ─── OURS (1 lines) ───", "let x = ours();"] }, "Manual edit"],
    ["a choice", { conflictId: 1, choice: "base", lines: [] }, "Accepted Base"],
  ])("%s", (_name, resolution, label) => {
    expect(resolvedLabel(resolution, conflict)).toBe(label);
  });
});

describe("line numbers", () => {
  // Eight lines, a conflict (ours two lines, theirs one, a base of one), three lines.
  const file = () =>
    regionsOf(
      Array.from({ length: 8 }, (_, i) => `line ${i + 1}`),
      { ours: ["ours a", "ours b"], theirs: ["theirs a"], base: ["base a"] },
      ["after 1", "after 2", "after 3"],
    );
  const numbers = (kind: string) =>
    [...pane(kind).querySelectorAll<HTMLElement>("[data-tone]")].map((row) => Number(row.firstElementChild!.textContent));
  const sideHead = (kind: string) =>
    [...pane(kind).querySelectorAll("span")].map((span) => span.textContent!.match(/^(?:Ours|Theirs) · line (\d+)$/)?.[1]).find(Boolean);
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

  it("follow the lines each pane shows, with no gap where a conflict was resolved", () => {
    render(fileState(file(), new Map([[1, { conflictId: 1, choice: "theirs", lines: ["theirs a"] }]])));
    // The result is the text written: eight lines, the one chosen, three more.
    expect(numbers("result")).toEqual(range(1, 12));
    expect(numbers("ours")).toEqual(range(1, 13));
    expect(numbers("theirs")).toEqual(range(1, 12));
    expect([sideHead("ours"), sideHead("theirs")]).toEqual(["9", "9"]);
  });

  it("count an open conflict's markers in the result, as the file keeps them", () => {
    render(fileState(file()));
    // <<<<<<< is line 9, the base section 12-13, ======= 14, >>>>>>> 16.
    expect(numbers("result")).toEqual([...range(1, 8), 10, 11, 15, 17, 18, 19]);
    expect(numbers("ours")).toEqual(range(1, 13));
    expect(numbers("theirs")).toEqual(range(1, 12));
  });
});

describe("choosing in the result", () => {
  it.each([
    { button: "Accept Ours (1)", want: ["let x = ours();"], choice: "ours", label: "Accepted Ours" },
    { button: "Accept Theirs (2)", want: ["let x = theirs();", "log(x);"], choice: "theirs", label: "Accepted Theirs" },
    { button: "Accept Both — Ours first (3)", want: ["let x = ours();", "let x = theirs();", "log(x);"], choice: "both", label: "Accepted Both" },
    { button: "Theirs first", want: ["let x = theirs();", "log(x);", "let x = ours();"], choice: "custom", label: "Accepted Both (theirs first)" },
  ])("$button resolves the conflict, moves on and shows its header", ({ button, want, choice, label }) => {
    const seen = render(fileState(three()));
    click(buttonIn(heads()[0], button));
    expect(seen.state.resolutions.get(1)).toMatchObject({ choice, lines: want });
    expect(merged(seen).split("\n").slice(1, 1 + want.length)).toEqual(want);
    expect(seen.active).toBe(1);
    expect(heads()[0].querySelector("span.font-semibold")?.textContent).toBe(label);
  });

  it("accepts from the side panes, and undo brings the conflict back", () => {
    const seen = render(fileState(three()));
    click(buttonIn(pane("theirs"), "Accept Theirs"));
    expect(seen.state.resolutions.get(1)?.choice).toBe("theirs");
    click(buttonIn(heads()[0], "Undo resolution (u)"));
    expect(seen.state.resolutions.has(1)).toBe(false);
    expect(heads()[0].textContent).toContain("Conflict");
  });

  it("the last unresolved conflict resolved leaves the active conflict where it is", () => {
    const seen = render(
      fileState(three(), new Map([[3, { conflictId: 3, choice: "ours", lines: ["return x;"] }], [5, { conflictId: 5, choice: "theirs", lines: ["added();"] }]])),
    );
    click(buttonIn(heads()[0], "Accept Ours (1)"));
    expect(seen.active).toBe(0);
    expect(merged(seen)).not.toContain("<<<<<<<");
  });

  it("offers Split only above 20 lines, and split text can be edited by hand", () => {
    const many = (n: number, p: string) => Array.from({ length: n }, (_, i) => `${p}${i}`);
    const seen = render(fileState(regionsOf({ ours: many(11, "o"), theirs: many(10, "t") }, ["end"], { ours: many(10, "p"), theirs: many(10, "q") })));
    expect(buttonIn(heads()[0], "Split")).toBeDefined();
    expect(buttonIn(heads()[1], "Split")).toBeUndefined();
    click(buttonIn(heads()[0], "Split"));
    const area = container.querySelector("textarea")!;
    expect(area.value.split("\n")[0]).toBe("// ─── OURS (11 lines) ───");
    typeInto(area, "merged by hand\nsecond line");
    expect(seen.state.resolutions.get(0)).toEqual({ conflictId: 0, choice: "custom", lines: ["merged by hand", "second line"] });
    // Text of the user's own is theirs, not the AI's.
    expect(heads()[0].textContent).toContain("Manual edit");
    expect(heads()[0].textContent).not.toContain("AI");
  });

  it("shows the validation verdicts in the header and on the minimap", () => {
    render(fileState(three()), {
      issues: [
        { line: 2, message: "Leftover conflict marker detected", severity: "error" },
        { line: 7, message: "Unclosed '{'", severity: "warning" },
      ],
    });
    const header = container.querySelector('[data-pane="result"]')!.textContent;
    expect(header).toContain("(2 issues)");
    const minimap = container.querySelector('[data-testid="merge-minimap"]')!;
    const marks = [...minimap.querySelectorAll("div[title]")].map((d) => [d.getAttribute("title"), d.className.includes("red")]);
    expect(marks).toEqual([
      ["Leftover conflict marker detected", true],
      ["Unclosed '{'", false],
    ]);
    expect([...minimap.querySelectorAll("button")].map((b) => b.title)).toEqual(["Conflict at line 2", "Conflict at line 9", "Conflict at line 15"]);
  });
});

describe("minimap issue marks", () => {
  it("draws issues on one slot of the bar as one mark, red when any is an error", () => {
    const at = (line: number, severity: "error" | "warning", message = `m${line}`) => ({ line, message, severity });
    // 4,000 lines: ten lines to a slot.
    const marks = issueMarks([at(100, "warning"), at(101, "error"), at(102, "warning"), at(2000, "warning"), at(9000, "error")], 4000);
    expect(marks).toEqual([
      { top: 100 / 4000, error: true, title: "m100 (and 2 more)" },
      { top: 0.5, error: false, title: "m2000" },
      { top: 1, error: true, title: "m9000" },
    ]);
    const many = Array.from({ length: 2000 }, (_, i) => at(i * 10, i % 4 === 0 ? "warning" : "error"));
    expect(issueMarks(many, 20000).length).toBeLessThanOrEqual(ISSUE_SLOTS + 1);
  });

  it("draws conflicts that start on one slot as one bar, which activates the first open one", () => {
    const conflict = (id: number, startLine: number, endLine = startLine + 4): ConflictRegion => ({
      id,
      type: "conflict",
      startLine,
      endLine,
      oursLabel: "",
      theirsLabel: "",
      baseLabel: null,
      oursLines: [],
      theirsLines: [],
      baseLines: null,
    });
    const done = (id: number): [number, Resolution] => [id, { conflictId: id, choice: "ours", lines: [] }];
    // 10,000 lines: a hundred to a slot.
    const conflicts = [conflict(0, 10), conflict(1, 40), conflict(2, 80), conflict(3, 5000), conflict(4, 5050), conflict(5, 9000)];
    const marks = conflictMarks(conflicts, new Map([done(0), done(3), done(4)]), 10000);
    expect(marks.map((m) => [m.label, m.resolved, m.activates])).toEqual([
      ["Conflicts at lines 11–81", false, 1],
      ["Conflicts at lines 5001–5051 (resolved)", true, 3],
      ["Conflict at line 9001", false, 5],
    ]);
    // A bar covers its conflicts: from the first's start to the lowest end (at least 1 % each).
    expect(marks[0].top).toBe(10 / 10000);
    expect(marks[0].top + marks[0].height).toBeCloseTo((80 + 100) / 10000);
    const many = Array.from({ length: 500 }, (_, i) => conflict(i, i * 40));
    expect(conflictMarks(many, new Map(), 20000).length).toBeLessThanOrEqual(CONFLICT_SLOTS);
  });
});

describe("panes that wait for their file", () => {
  it("bring the first conflict into view when the rows come, and close an open editor when the file loads again", () => {
    const scrolled = vi.spyOn(HTMLElement.prototype, "scrollTo").mockImplementation(() => {});
    const far = () =>
      regionsOf(
        Array.from({ length: 60 }, (_, i) => `line ${i}`),
        { ours: Array.from({ length: 25 }, (_, i) => `ours ${i}`), theirs: ["theirs"] },
      );
    const seen = render(fileState([], new Map(), { loading: true, parseResult: null, versions: null }));
    expect(pane("result").querySelector("[data-index]")).toBeNull();
    const centred = () =>
      scrolled.mock.calls.filter((call, i) => scrolled.mock.contexts[i] === pane("ours") && ((call[0] as ScrollToOptions).top ?? 0) > 0);
    expect(centred()).toHaveLength(0);

    // 60 clean lines of 20 px above a tall block, in a pane 2000 px high: the block is brought to the middle.
    seen.load(fileState(far()));
    expect(pane("result").querySelector("[data-index]")).not.toBeNull();
    expect(centred()).toHaveLength(1);

    click(buttonIn(heads()[0], "Split"));
    expect(pane("result").querySelector("textarea")).not.toBeNull();
    // Loaded again with its resolution kept: the resolution shows, the editor is closed.
    seen.load(fileState(far(), seen.state.resolutions));
    expect(pane("result").querySelector('[data-testid="resolved-head"]')).not.toBeNull();
    expect(pane("result").querySelector("textarea")).toBeNull();
  });
});

describe("search and replace", () => {
  function openSearch(state: FileState, query: string) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const seen = render(state, { search: true, replace: true });
    typeInto(container.querySelector('input[placeholder="Search..."]') as HTMLInputElement, query);
    // The search's wait after a key, then the frame in which the panes take the marks.
    act(() => vi.advanceTimersByTime(150));
    act(() => vi.advanceTimersByTime(20));
    return seen;
  }
  const counter = () => container.querySelector('[data-testid="merge-search-counter"]')!.textContent;

  // The first conflict resolved to three lines: later lines of the result sit lower than in the working file.
  const resolvedTwice = () =>
    new Map<number, Resolution>([
      [1, { conflictId: 1, choice: "both", lines: ["let x = ours();", "let x = theirs();", "log(x);"] }],
      [3, { conflictId: 3, choice: "theirs", lines: ["return x + 1;"] }],
    ]);

  it("counts the matches of the result and marks them where they are drawn", () => {
    openSearch(fileState(three(), resolvedTwice()), "x");
    // Result: 3 in the first resolution, 1 in the second, 0 in clean text, 0 in the open third conflict.
    expect(counter()).toBe("1 of 4");
    expect(pane("result").querySelectorAll("[data-mark]").length).toBe(4);
    expect(pane("result").querySelectorAll('[data-mark="current"]').length).toBe(1);
  });

  it("tells the matches Replace acts on from those it leaves alone", () => {
    openSearch(fileState(three(), resolvedTwice()), "const");
    // Three in clean text (in every pane), none in a resolution.
    const result = [...pane("result").querySelectorAll("[data-mark]")].map((m) => m.getAttribute("data-replaceable"));
    expect(result).toEqual(["no", "no", "no"]);
    expect(pane("ours").querySelectorAll('[data-replaceable="no"]').length).toBe(3);
    unmountAll();
    ({ container, root } = mount());
    openSearch(fileState(three(), resolvedTwice()), "return");
    expect([...pane("result").querySelectorAll("[data-mark]")].map((m) => m.getAttribute("data-replaceable"))).toEqual(["yes"]);
  });

  it("replaces the current match inside its resolution and moves to the next one", () => {
    const seen = openSearch(fileState(three(), resolvedTwice()), "return x");
    expect(counter()).toBe("1 of 1");
    typeInto(container.querySelector('input[placeholder="Replace..."]') as HTMLInputElement, "return y");
    click(buttonIn(container, "Replace"));
    expect(seen.state.resolutions.get(3)).toEqual({ conflictId: 3, choice: "custom", lines: ["return y + 1;"] });
    expect(seen.state.resolutions.get(1)?.choice).toBe("both");
    expect(counter()).toBe("No results");
  });

  it("replace all changes resolved conflicts only", () => {
    const seen = openSearch(fileState(three(), resolvedTwice()), "const");
    expect(counter()).toBe("1 of 3");
    typeInto(container.querySelector('input[placeholder="Replace..."]') as HTMLInputElement, "let");
    click(buttonIn(container, "Replace all"));
    expect(seen.state.resolutions).toEqual(resolvedTwice());
    expect(counter()).toBe("1 of 3");
  });

  it("a replacement containing the query does not loop on itself", () => {
    const seen = openSearch(fileState(three(), resolvedTwice()), "x");
    typeInto(container.querySelector('input[placeholder="Replace..."]') as HTMLInputElement, "xx");
    click(buttonIn(container, "Replace"));
    expect(seen.state.resolutions.get(1)?.lines[0]).toBe("let xx = ours();");
    // Five matches now; the current one is the first after the replaced text.
    expect(counter()).toBe("3 of 5");
  });
});

describe("AI resolution", () => {
  it("resolves the active conflict with the answer, asks with its context, and moves on", async () => {
    installFakeCore({
      ai_resolve_conflict: () => JSON.stringify({ merged: "let x = both();\nlog(x);", confidence: "low", reasoning: "Combined." }),
    });
    const seen = render(fileState(three(), new Map([[3, { conflictId: 3, choice: "ours", lines: ["return x;"] }]])));
    await act(async () => buttonIn(container, "AI resolve current conflict")!.click());
    expect(callsOf("ai_resolve_conflict")).toEqual([
      {
        repoPath: "/repo",
        file: "src/app.ts",
        ours: "let x = ours();",
        theirs: "let x = theirs();\nlog(x);",
        base: "",
        contextBefore: "const a = 1;",
        contextAfter: "const b = 2;\nconst c = 3;",
        ourBranch: "main",
        theirBranch: "feature",
        priorResolutions: [{ ours: "return x;", theirs: "return x + 1;", resolved: "return x;" }],
      },
    ]);
    expect(seen.state.resolutions.get(1)).toEqual({ conflictId: 1, choice: "custom", lines: ["let x = both();", "log(x);"], confidence: "low", reasoning: "Combined." });
    expect(seen.active).toBe(2);
    const head = heads()[0];
    expect(head.textContent).toContain("AI resolution");
    expect(head.textContent).toContain("● low");
    expect(head.querySelector('[title="Low confidence — review carefully"]')).not.toBeNull();
    expect(pane("result").textContent).toContain("Result: 2 lines (ours: 1, theirs: 2)");
  });

  it.each([
    { name: "an answer that is not JSON", handler: () => "let x = 1;", want: /^AI resolution failed: / },
    {
      name: "a refusal",
      handler: () => {
        throw new CommandFailure("ai_resolve_conflict", "No Anthropic API key configured. Set it in Settings.");
      },
      want: "AI resolution failed: No Anthropic API key configured. Set it in Settings.",
    },
  ])("$name leaves the conflict open and sets the file's error", async ({ handler, want }) => {
    installFakeCore({ ai_resolve_conflict: handler });
    const seen = render(fileState(three()));
    await act(async () => buttonIn(container, "AI resolve current conflict")!.click());
    expect(seen.state.resolutions.size).toBe(0);
    expect(seen.error).toMatch(want);
    expect(buttonIn(container, "AI resolve current conflict")!.disabled).toBe(false);
  });

  it("AI All sends every unresolved conflict once and takes text and object entries", async () => {
    installFakeCore({
      ai_resolve_file: () => ({ "1": "merged one", "5": { merged: "added();\nmore();", confidence: "high", reasoning: "r" }, "7": "not asked" }),
    });
    const seen = render(fileState(three(), new Map([[3, { conflictId: 3, choice: "theirs", lines: ["return x + 1;"] }]])));
    await act(async () => buttonIn(container, "AI resolve all unresolved conflicts in this file")!.click());
    const [args] = callsOf("ai_resolve_file");
    expect((args.conflicts as { id: number }[]).map((c) => c.id)).toEqual([1, 5]);
    expect(args).toMatchObject({ ourBranch: "main", theirBranch: "feature", priorResolutions: [{ resolved: "return x + 1;" }] });
    expect(seen.state.resolutions.get(1)).toMatchObject({ choice: "custom", lines: ["merged one"], confidence: "medium", reasoning: "" });
    expect(seen.state.resolutions.get(5)).toMatchObject({ lines: ["added();", "more();"], confidence: "high" });
    expect(seen.state.resolutions.has(7)).toBe(false);
    expect(buttonIn(container, "AI resolve all unresolved conflicts in this file")!.disabled).toBe(true);
    expect(notifyWarning).not.toHaveBeenCalled();
  });

  it("AI All names the conflicts the answer left without a proposal", async () => {
    notifyWarning.mockReset();
    installFakeCore({ ai_resolve_file: () => ({ "5": { merged: "added();" }, "7": "not asked" }) });
    const seen = render(fileState(three()));
    await act(async () => buttonIn(container, "AI resolve all unresolved conflicts in this file")!.click());
    expect([...seen.state.resolutions.keys()]).toEqual([5]);
    expect(notifyWarning).toHaveBeenCalledTimes(1);
    expect(notifyWarning.mock.calls[0][0]).toBe("AI Resolve All: no proposal for conflicts 1, 2");
  });

  it("keeps every AI button still while a request runs", async () => {
    let answer: (text: string) => void = () => {};
    installFakeCore({ ai_resolve_conflict: () => new Promise<string>((r) => (answer = r)) });
    render(fileState(three()));
    await act(async () => buttonIn(container, "AI resolve current conflict")!.click());
    const blockAi = buttonIn(heads()[1], "AI resolve this conflict")!;
    expect(blockAi.disabled).toBe(true);
    expect(buttonIn(container, "AI resolve all unresolved conflicts in this file")!.disabled).toBe(true);
    await act(async () => answer('{"merged":"m"}'));
    expect(buttonIn(heads()[1], "AI resolve this conflict")!.disabled).toBe(false);
  });
});

describe("AI suggestions on opening a file", () => {
  function Preflight({ files, onSeen }: { files: Map<string, FileState>; onSeen: (files: Map<string, FileState>) => void }) {
    const [map, setMap] = useState(files);
    onSeen(map);
    setFiles = setMap;
    const current = map.get("src/app.ts") ?? null;
    useAiPreflight({
      repoPath: "/repo",
      state: current,
      sourceBranch: "feature",
      targetBranch: "main",
      getState: (file) => latestMap.get(file),
      applySuggestion: (file, r) =>
        setMap((m) => {
          const s = m.get(file)!;
          if (s.resolutions.has(r.conflictId)) return m;
          return new Map(m).set(file, { ...s, resolutions: new Map(s.resolutions).set(r.conflictId, r) });
        }),
      setPreflightLoading: (file, loading) => setMap((m) => new Map(m).set(file, { ...m.get(file)!, aiPreflightLoading: loading })),
    });
    handMade = (id, r) => setMap((m) => {
      const s = m.get("src/app.ts")!;
      return new Map(m).set("src/app.ts", { ...s, resolutions: new Map(s.resolutions).set(id, r) });
    });
    return null;
  }
  let latestMap = new Map<string, FileState>();
  let handMade: (id: number, r: Resolution) => void = () => {};
  let setFiles: (files: Map<string, FileState>) => void = () => {};

  it("asks for each suggested conflict in turn, keeps a hand resolution made meanwhile, and skips failures", async () => {
    const answers: Record<number, (text: string) => void> = {};
    installFakeCore({
      ai_resolve_conflict: (args) => {
        const id = args.ours === "let x = ours();" ? 1 : args.ours === "return x;" ? 3 : 5;
        if (id === 3) throw new CommandFailure("ai_resolve_conflict", "rate limited");
        return new Promise<string>((r) => (answers[id] = r));
      },
    });
    const state = fileState(three(), new Map(), { suggestedForAi: [1, 3, 5] });
    act(() => root.render(<Preflight files={new Map([["src/app.ts", state]])} onSeen={(m) => (latestMap = m)} />));
    expect(latestMap.get("src/app.ts")!.aiPreflightLoading).toBe(true);
    // The user settles conflict 1 by hand while its suggestion is on its way.
    const mine: Resolution = { conflictId: 1, choice: "ours", lines: ["let x = ours();"] };
    await act(async () => handMade(1, mine));
    await act(async () => answers[1]('{"merged":"ai one","confidence":"high","reasoning":"why"}'));
    await act(async () => answers[5]('{"merged":"ai five","confidence":"medium","reasoning":"adds"}'));
    const after = latestMap.get("src/app.ts")!;
    expect(after.resolutions.get(1)).toBe(mine);
    expect(after.resolutions.has(3)).toBe(false);
    expect(after.resolutions.get(5)).toMatchObject({ lines: ["ai five"], reasoning: "[Auto-suggested] adds" });
    expect(after.aiPreflightLoading).toBe(false);
    expect(callsOf("ai_resolve_conflict").map((a) => a.ours)).toEqual(["let x = ours();", "return x;", ""]);
  });

  it("runs once per file, and not while the file loads", async () => {
    installFakeCore({ ai_resolve_conflict: () => '{"merged":"m"}' });
    const loading = fileState(three(), new Map(), { suggestedForAi: [5], loading: true, parseResult: null });
    act(() => root.render(<Preflight files={new Map([["src/app.ts", loading]])} onSeen={(m) => (latestMap = m)} />));
    expect(callsOf("ai_resolve_conflict")).toHaveLength(0);
    const loaded = fileState(three(), new Map(), { suggestedForAi: [5] });
    await act(async () => setFiles(new Map([["src/app.ts", loaded]])));
    expect(callsOf("ai_resolve_conflict")).toHaveLength(1);
    expect(latestMap.get("src/app.ts")!.resolutions.get(5)?.lines).toEqual(["m"]);
    // Its suggestion undone and the file's state replaced: nothing is asked again in this window.
    await act(async () => setFiles(new Map([["src/app.ts", fileState(three(), new Map(), { suggestedForAi: [5] })]])));
    expect(callsOf("ai_resolve_conflict")).toHaveLength(1);
  });
});
