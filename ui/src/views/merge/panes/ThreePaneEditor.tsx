// The current file side by side: Ours, the Result and Theirs (and Base on demand). Each pane
// draws only the rows in view; the panes scroll together, and the active conflict is brought
// to the middle whenever it changes from outside the panes.

import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";
import { useInTurn } from "@/lib/frames";
import { ensureLanguage, languageForPath, tokenizeLines, useHighlightTheme, type Token, type TokenLines } from "@/lib/highlight";
import { cn } from "@/lib/utils";
import { conflictsIn, nextActiveAfterResolve, resolutionFor, splitResolution, theirsFirst } from "../model/resolve";
import { resultSpans, type RegionSpan } from "../model/search";
import type { FileState, Region, Resolution, ValidationIssue } from "../model/types";
import { Minimap } from "./Minimap";
import { PaneRow, type RowActions, type RowContext } from "./PaneRow";
import { buildRows, newRowCache, paneLineStarts, rowLineNumber, type PaneKind, type Row } from "./rows";
import type { LineMark } from "./runs";
import { useSearchView } from "./store";
import { useAiActions } from "./useAiActions";
import { useLinkedScroll } from "./useLinkedScroll";

export interface ThreePaneEditorProps {
  repoPath: string;
  state: FileState;
  sourceBranch: string | null;
  targetBranch: string | null;
  activeConflict: number;
  onActiveConflictChange: (index: number) => void;
  /**
   * Stores a resolution for the conflict, or removes it (null). Only stores: where a step moves
   * the active conflict, the panes say so through onActiveConflictChange.
   */
  onResolve: (conflictId: number, resolution: Resolution | null) => void;
  showOnlyConflicts: boolean;
  showBase: boolean;
  validationIssues: ValidationIssue[];
  /** Syntax colours per working-file line; when not given the panes colour the working text themselves, null for none. */
  syntaxTokens?: TokenLines | null;
  /** Shows an AI failure as the file's error; without it, an error toast. */
  onError?: (message: string) => void;
}

const OVERSCAN = 8;

/** The working text's colours, when the window did not bring them. */
function useOwnTokens(file: string, working: string | undefined, wanted: boolean): TokenLines | null {
  const theme = useHighlightTheme();
  const [got, setGot] = useState<{ key: string; tokens: TokenLines } | null>(null);
  const key = `${theme}\0${file}\0${working?.length ?? -1}`;
  useEffect(() => {
    const lang = languageForPath(file);
    if (!wanted || !lang || working === undefined) return;
    let cancelled = false;
    void (async () => {
      try {
        if (!(await ensureLanguage(lang))) return;
        const tokens = await tokenizeLines(working, lang, theme);
        if (!cancelled) setGot({ key, tokens });
      } catch {
        // Plain text it is.
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [file, working, wanted, theme, key]);
  return got && got.key === key ? got.tokens : null;
}

export function ThreePaneEditor(props: ThreePaneEditorProps) {
  const {
    repoPath,
    state,
    sourceBranch,
    targetBranch,
    activeConflict,
    onActiveConflictChange,
    onResolve,
    showOnlyConflicts,
    showBase,
    validationIssues,
    syntaxTokens,
    onError,
  } = props;
  const regions = useMemo(() => state.parseResult?.regions ?? [], [state.parseResult]);
  const conflicts = useMemo(() => conflictsIn(regions), [regions]);
  const resolutions = state.resolutions;

  const ownTokens = useOwnTokens(state.file, state.versions?.working, syntaxTokens === undefined);
  const tokens = syntaxTokens === undefined ? ownTokens : syntaxTokens;

  const [editing, setEditing] = useState<number | null>(null);
  // The panes stay up while their file loads again: an open editor belongs to the text it was opened on.
  const [editedText, setEditedText] = useState(state.parseResult);
  if (editedText !== state.parseResult) {
    setEditedText(state.parseResult);
    setEditing(null);
  }
  const [cache] = useState(newRowCache);
  const rows = useMemo(
    () => buildRows(regions, resolutions, state.wordDiffs, { showOnlyConflicts, showBase, editing }, cache),
    [regions, resolutions, state.wordDiffs, showOnlyConflicts, showBase, editing, cache],
  );
  const spans = useMemo(() => resultSpans(regions, resolutions), [regions, resolutions]);
  const lineStarts = useMemo(() => paneLineStarts(regions, resolutions), [regions, resolutions]);
  const widest = useMemo(() => widestLine(regions, resolutions), [regions, resolutions]);

  // ---- search marks ---------------------------------------------------------------------
  const search = useSearchView();
  const matches = search.file === state.file ? search.matches : null;
  const currentIndex = search.current;
  const marksByLine = useMemo(() => {
    const map = new Map<number, LineMark[]>();
    if (!matches) return map;
    matches.forEach((m, i) => {
      const mark = { col: m.col, length: m.length, current: i === currentIndex };
      const list = map.get(m.line);
      if (list) list.push(mark);
      else map.set(m.line, [mark]);
    });
    return map;
  }, [matches, currentIndex]);

  // ---- actions --------------------------------------------------------------------------
  const ai = useAiActions({ repoPath, state, sourceBranch, targetBranch, onResolve, onActiveConflictChange, onError });
  const latest = useRef({ conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange, ai });
  useEffect(() => {
    latest.current = { conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange, ai };
  });
  /** A change of the active conflict that started in the panes: it is in view already. */
  const fromPanes = useRef<number | null>(null);

  const actions = useMemo<RowActions>(() => {
    const activate = (index: number) => {
      if (index === latest.current.activeConflict) return;
      fromPanes.current = index;
      latest.current.onActiveConflictChange(index);
    };
    return {
      activate,
      choose(index, choice) {
        const { conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange } = latest.current;
        const conflict = conflicts[index];
        if (!conflict) return;
        const resolution =
          choice === "theirs-first" ? theirsFirst(conflict) : choice === "split" ? splitResolution(conflict) : resolutionFor(conflict, choice);
        onResolve(conflict.id, resolution);
        const next = nextActiveAfterResolve(conflicts, resolutions, index, activeConflict);
        if (next !== activeConflict) onActiveConflictChange(next);
        if (choice === "split") setEditing(index);
      },
      undo(index) {
        const conflict = latest.current.conflicts[index];
        if (conflict) latest.current.onResolve(conflict.id, null);
        setEditing((e) => (e === index ? null : e));
      },
      aiResolve(index) {
        const conflict = latest.current.conflicts[index];
        if (conflict) void latest.current.ai.resolveConflict(conflict.id);
      },
      edit(index) {
        setEditing(index);
        if (index !== null) activate(index);
      },
      editText(index, text) {
        const { conflicts, onResolve } = latest.current;
        const conflict = conflicts[index];
        if (conflict) onResolve(conflict.id, { conflictId: conflict.id, choice: "custom", lines: text.split("\n") });
      },
    };
  }, []);

  const contexts = useMemo(() => {
    const out: RowContext[] = [];
    for (const c of conflicts) {
      out.push({
        conflict: c,
        resolution: resolutions.get(c.id),
        classification: state.conflictClassifications.get(c.id),
        aiBusy: !!ai.running,
        aiHere: ai.running?.file === state.file && ai.running.conflictId === c.id,
      });
    }
    return out;
  }, [conflicts, resolutions, state.conflictClassifications, ai.running, state.file]);

  // ---- scrolling ------------------------------------------------------------------------
  const oursRef = useRef<HTMLDivElement>(null);
  const resultRef = useRef<HTMLDivElement>(null);
  const theirsRef = useRef<HTMLDivElement>(null);
  const baseRef = useRef<HTMLDivElement>(null);
  const linked = useMemo(() => [oursRef, resultRef, theirsRef], []);
  useLinkedScroll(linked, showBase);

  // The active conflict, moved from outside the panes: its Ours block to the middle.
  const blockTop = rows.blockTop[activeConflict];
  const blockHeight = rows.blockHeight[activeConflict];
  const firstScroll = useRef(true);
  useEffect(() => {
    if (fromPanes.current === activeConflict) {
      fromPanes.current = null;
      return;
    }
    fromPanes.current = null;
    const pane = oursRef.current;
    if (!pane || blockTop === undefined) return;
    const top = Math.max(0, blockTop - (pane.clientHeight - blockHeight) / 2);
    pane.scrollTo({ top, behavior: firstScroll.current ? "auto" : "smooth" });
    firstScroll.current = false;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of the active conflict, or the file's rows arriving, moves the view
  }, [activeConflict, state.file, blockTop === undefined]);

  // The current match in view in the result.
  const currentMatch = matches?.[currentIndex];
  const resultRowOf = useMemo(() => resultRowIndex(rows.result, spans), [rows.result, spans]);
  const resultScroll = useRef<((index: number) => void) | null>(null);
  useEffect(() => {
    if (!currentMatch || !resultScroll.current) return;
    const index = resultRowOf(currentMatch.line);
    if (index >= 0) resultScroll.current(index);
  }, [currentMatch, resultRowOf]);

  // ---- drawing --------------------------------------------------------------------------
  const drawRow = useCallback(
    (pane: PaneKind, row: Row, tokens: TokenLines | null) => {
      let marks: LineMark[] | undefined;
      let rowTokens: Token[] | undefined;
      let fixedMarks = false;
      if (row.kind === "line") {
        if (row.resultOffset >= 0) {
          const span = spans[row.region];
          marks = marksByLine.get(span.start + row.resultOffset);
          fixedMarks = !span.resolution;
        }
        if (row.tokenLine >= 0) rowTokens = tokens?.at(row.tokenLine);
      }
      return (
        <PaneRow
          row={row}
          lineNo={rowLineNumber(pane, row, lineStarts)}
          active={row.conflict >= 0 && row.conflict === activeConflict}
          tokens={rowTokens}
          marks={marks}
          fixedMarks={fixedMarks}
          context={row.conflict >= 0 ? (contexts[row.conflict] ?? null) : null}
          actions={actions}
        />
      );
    },
    [marksByLine, spans, lineStarts, activeConflict, contexts, actions],
  );

  const oursEmpty = state.versions !== null && state.versions.ours === "";
  const issueCount = validationIssues.length;
  const header = (kind: PaneKind): ReactNode => {
    switch (kind) {
      case "base":
        return (
          <>
            <span className="font-semibold text-slate-600 dark:text-slate-300">Base</span>
            <span className="text-muted-foreground">(ancestor)</span>
          </>
        );
      case "ours":
        return (
          <>
            <span className="font-semibold text-blue-600 dark:text-blue-400">Ours</span>
            <span className="text-muted-foreground">{oursEmpty ? "()" : "(current branch)"}</span>
          </>
        );
      case "result":
        return (
          <>
            <span className="font-semibold text-amber-600 dark:text-amber-400">Result</span>
            {state.resolved ? (
              <span className="text-muted-foreground">(saved)</span>
            ) : issueCount > 0 ? (
              <span className="text-amber-600 dark:text-amber-400">
                ({issueCount} issue{issueCount === 1 ? "" : "s"})
              </span>
            ) : null}
          </>
        );
      case "theirs":
        return (
          <>
            <span className="font-semibold text-green-600 dark:text-green-400">Theirs</span>
            <span className="text-muted-foreground">(incoming)</span>
          </>
        );
    }
  };

  const separator = <Separator className="w-px bg-border data-[separator=active]:bg-ring data-[separator=hover]:bg-ring/50" />;
  const pane = (kind: PaneKind, ref: RefObject<HTMLDivElement | null>, extra?: ReactNode) => (
    <PaneView
      kind={kind}
      rows={rows[kind]}
      header={header(kind)}
      scrollRef={ref}
      drawRow={drawRow}
      tokens={tokens}
      turn={PANE_TURN[kind]}
      extra={extra}
      widest={widest}
      scrollToRow={kind === "result" ? resultScroll : undefined}
    />
  );

  return (
    <div className="h-full min-h-0" data-testid="merge-panes">
      <Group orientation="horizontal" className="h-full min-h-0" key={showBase ? "four" : "three"}>
        {showBase && (
          <>
            <Panel id="merge-base" defaultSize="22%" minSize="10%">
              {pane("base", baseRef)}
            </Panel>
            {separator}
          </>
        )}
        <Panel id="merge-ours" defaultSize={showBase ? "22%" : "30%"} minSize="15%">
          {pane("ours", oursRef)}
        </Panel>
        {separator}
        <Panel id="merge-result" defaultSize={showBase ? "34%" : "40%"} minSize="20%">
          {pane(
            "result",
            resultRef,
            <Minimap
              regions={regions}
              conflicts={conflicts}
              resolutions={resolutions}
              issues={validationIssues}
              onActivate={actions.activate}
            />,
          )}
        </Panel>
        {separator}
        <Panel id="merge-theirs" defaultSize={showBase ? "22%" : "30%"} minSize="15%">
          {pane("theirs", theirsRef)}
        </Panel>
      </Group>
    </div>
  );
}

/** For a line of the result, the index of the result pane's row that draws it, or -1. */
function resultRowIndex(rows: readonly Row[], spans: readonly RegionSpan[]): (line: number) => number {
  let index: Map<number, number> | null = null;
  return (line) => {
    if (!index) {
      index = new Map();
      rows.forEach((row, i) => {
        if (row.kind === "line" && row.resultOffset >= 0) index!.set(spans[row.region].start + row.resultOffset, i);
      });
    }
    return index.get(line) ?? -1;
  };
}

interface PaneViewProps {
  kind: PaneKind;
  rows: Row[];
  header: ReactNode;
  scrollRef: RefObject<HTMLDivElement | null>;
  drawRow: (pane: PaneKind, row: Row, tokens: TokenLines | null) => ReactNode;
  /** The syntax colours, taken up `turn` frames after they arrive. */
  tokens: TokenLines | null;
  turn: number;
  extra?: ReactNode;
  /** The longest line's width in characters. */
  widest: number;
  /** Filled with this pane's way to bring a row into view. */
  scrollToRow?: RefObject<((index: number) => void) | null>;
}

/** The width of the file's longest line in any pane, in characters of the code font (a tab counts as eight). */
function widestLine(regions: readonly Region[], resolutions: ReadonlyMap<number, Resolution>): number {
  let widest = 0;
  const take = (lines: readonly string[]) => {
    for (const line of lines) {
      if (line.length <= widest) continue;
      let width = line.length;
      for (let i = 0; i < line.length; i++) if (line.charCodeAt(i) === 9) width += 7;
      widest = Math.max(widest, width);
    }
  };
  for (const region of regions) {
    if (region.type === "clean") {
      take(region.lines);
      continue;
    }
    take(region.oursLines);
    take(region.theirsLines);
    if (region.baseLines) take(region.baseLines);
    const resolution = resolutions.get(region.id);
    if (resolution) take(resolution.lines);
  }
  return widest;
}

// Colouring a screen of rows in all panes at once is a frame of a tenth of a second (most of
// it the browser's style work for the new spans): each pane takes the colours in its own frame,
// the result pane first.
const PANE_TURN: Record<PaneKind, number> = { result: 0, ours: 1, theirs: 2, base: 3 };

function PaneView({ kind, rows, header, scrollRef, drawRow, tokens, turn, extra, widest, scrollToRow }: PaneViewProps) {
  const shownTokens = useInTurn(tokens, turn);
  // eslint-disable-next-line react-hooks/incompatible-library -- read while drawing, never memoised
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => rows[i].h,
    overscan: OVERSCAN,
    // Three panes move on every frame of a scroll: their rows are drawn together in one
    // render per frame, not one synchronous render per pane and scroll event.
    useFlushSync: false,
  });
  // New rows have new heights; the first ones were measured when the virtualizer was made, and
  // measuring again at mount would draw every pane a second time before the first frame.
  // Nor when the file's rows first come into the waiting panes: nothing was measured yet.
  const measuredRows = useRef(rows);
  useLayoutEffect(() => {
    if (measuredRows.current === rows) return;
    const first = measuredRows.current.length === 0;
    measuredRows.current = rows;
    if (!first) virtualizer.measure();
  }, [virtualizer, rows]);
  useEffect(() => {
    if (!scrollToRow) return;
    scrollToRow.current = (index) => virtualizer.scrollToIndex(index, { align: "auto" });
    return () => {
      scrollToRow.current = null;
    };
  }, [scrollToRow, virtualizer]);
  const [visibleWidth, setVisibleWidth] = useState(0);
  useEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller) return;
    const observer = new ResizeObserver(() => setVisibleWidth(scroller.clientWidth));
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [scrollRef]);

  const items = virtualizer.getVirtualItems();
  return (
    <div className="flex h-full min-h-0 flex-col" data-pane={kind}>
      <div className="flex h-7 shrink-0 items-center gap-1.5 border-b border-border bg-muted/40 px-3 text-xs">{header}</div>
      <div className="relative min-h-0 flex-1">
        <div ref={scrollRef} className={cn("h-full overflow-auto", extra && "mr-3")} data-testid={`merge-pane-${kind}`}>
          <div
            className="relative min-w-full font-mono text-xs"
            // Rows are placed absolutely: the content is made as wide as the longest line, so long lines scroll.
            style={
              {
                height: virtualizer.getTotalSize(),
                width: `calc(${widest}ch + 3.5rem)`,
                "--pane-w": visibleWidth > 0 ? `${visibleWidth}px` : "100%",
              } as CSSProperties
            }
          >
            {items.map((item) => (
              <div
                key={item.key}
                data-index={item.index}
                className="absolute left-0 w-full hover:z-20"
                style={{ top: item.start, height: item.size }}
              >
                {drawRow(kind, rows[item.index], shownTokens)}
              </div>
            ))}
          </div>
        </div>
        {extra}
      </div>
    </div>
  );
}
