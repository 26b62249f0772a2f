import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  buildSplitRows,
  diffStats,
  expandPage,
  FIRST_PAGE,
  maxLineNumber,
  WordDiffCache,
  type DiffStats,
  type LoadableDiff,
  type PageLoader,
  type PageState,
  type SplitRow,
} from "@/lib/diff";
import { highlightDiffProgressively, useHighlightTheme, type HighlightTheme, type Token } from "@/lib/highlight";
import type { ChangedFileRow, LargeDiffWire, ParsedDiff, ParsedLine } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  HUNK_ROW_HEIGHT,
  HunkHeaderLine,
  NoNewlineLine,
  ROW_HEIGHT,
  SplitHalf,
  UnifiedLine,
} from "./DiffLines";
import type { DiffMode } from "./DiffToolbar";
import { BinaryFileCard, LfsPointerCard } from "./FileCards";
import { LargeDiffGuard } from "./LargeDiffGuard";
import { newPathOf, RENAME_ARROW } from "./paths";

export const DEFAULT_LARGE_DIFF_THRESHOLD = 3000;
const OVERSCAN = 20;
/** Rows left below the view when the next page of a large diff is fetched. */
const PAGE_AHEAD_ROWS = 500;

export interface DiffViewerProps {
  /** A large diff (with `large`) has no rows: they come page by page through its `pages`. */
  diff: LoadableDiff;
  /** The file's row; its `file`, `status` and `size` are used. */
  fileInfo?: ChangedFileRow | null;
  /** Given, each hunk row has a button that calls it with the hunk's `rawHeader`. */
  onStageHunk?: (rawHeader: string) => void;
  hunkActionLabel?: string;
  wordWrap?: boolean;
  mode?: DiffMode;
  syntaxHighlight?: boolean;
  /** Default: the theme of the application's appearance, followed as it changes. */
  theme?: HighlightTheme;
  /** Diffs with more rows wait behind a guard until asked for; 0 or less: never. */
  largeDiffThreshold?: number;
  className?: string;
}

/** What a diff without hunks shows in place of its rows. */
export function noHunksText(fileInfo: ChangedFileRow | null | undefined): string {
  if (fileInfo?.status === "C") return "File copied — no content changes";
  if (fileInfo?.status === "R" || fileInfo?.file.includes(RENAME_ARROW)) return "File renamed — no content changes";
  return "Empty file";
}

export function DiffViewer({
  diff,
  fileInfo,
  onStageHunk,
  hunkActionLabel = "Stage",
  wordWrap = false,
  mode = "unified",
  syntaxHighlight = true,
  theme,
  largeDiffThreshold = DEFAULT_LARGE_DIFF_THRESHOLD,
  className,
}: DiffViewerProps) {
  const appearance = useHighlightTheme();
  const path = fileInfo?.file ?? null;

  // Accepting a guarded diff holds for the file, across reloads of its diff.
  const [guard, setGuard] = useState({ path, full: false, accepting: false });
  if (guard.path !== path) setGuard({ path, full: false, accepting: false });
  const full = guard.path === path && guard.full;
  const accepting = guard.path === path && guard.accepting;

  const stats = useMemo(() => (diff.large ? largeStats(diff.large) : diffStats(diff.parsed)), [diff]);

  const accept = useCallback(() => {
    setGuard({ path, full: false, accepting: true });
    requestAnimationFrame(() =>
      setGuard((g) => (g.path === path ? { path, full: true, accepting: false } : g)),
    );
  }, [path]);

  const box = cn("h-full min-h-0 w-full", className);
  switch (diff.status) {
    case "binary":
      return (
        <div className={box}>
          <BinaryFileCard raw={diff.raw} fileInfo={fileInfo} />
        </div>
      );
    case "lfs-pointer":
      return (
        <div className={box}>
          <LfsPointerCard raw={diff.raw} fileInfo={fileInfo} />
        </div>
      );
    case "empty":
      return (
        <div className={cn(box, "flex items-center justify-center text-sm text-muted-foreground")}>
          No diff available
        </div>
      );
    case "no-hunks":
      return (
        <div className={cn(box, "overflow-auto")}>
          <div className="flex h-5 font-mono text-xs leading-5">
            <span className="w-10 shrink-0 select-none pr-2 text-right text-muted-foreground/70">1</span>
            <span className="italic text-muted-foreground">{noHunksText(fileInfo)}</span>
          </div>
        </div>
      );
    case "ok":
      break;
  }

  // A diff too large to answer at once always waits to be asked, unless guarding is off.
  const guarded = diff.large ? largeDiffThreshold > 0 : stats.total > largeDiffThreshold && largeDiffThreshold > 0;
  if (guarded && !full) {
    return (
      <div className={box}>
        <LargeDiffGuard stats={stats} accepting={accepting} onAccept={accept} />
      </div>
    );
  }

  if (diff.large) {
    return (
      <PagedDiffRows
        key={path ?? ""}
        diff={diff}
        untracked={fileInfo?.status === "?"}
        onStageHunk={onStageHunk}
        hunkActionLabel={hunkActionLabel}
        wordWrap={wordWrap}
        mode={mode}
        className={box}
      />
    );
  }

  return (
    <DiffRows
      diff={diff}
      highlightPath={syntaxHighlight && path ? newPathOf(path) : null}
      theme={theme ?? appearance}
      untracked={fileInfo?.status === "?"}
      onStageHunk={onStageHunk}
      hunkActionLabel={hunkActionLabel}
      wordWrap={wordWrap}
      mode={mode}
      className={box}
    />
  );
}

/** The guard's figures for a diff that came without its rows. */
function largeStats(large: LargeDiffWire): DiffStats {
  const context = Math.max(0, large.rows - large.added - large.removed - large.hunks);
  return { added: large.added, deleted: large.removed, context, hunks: large.hunks, total: large.rows };
}

interface Paged {
  diff: ParsedDiff;
  state: PageState;
  next: number | null;
  loading: boolean;
  failed: boolean;
}

/**
 * The rows of a large diff, fetched a page at a time: the first at once, each next one as
 * the view nears the end of what is there. Only whole pages are applied, in order.
 */
export function usePagedDiff(source: LoadableDiff, load: PageLoader | undefined): Paged & { more: () => void } {
  const [paged, setPaged] = useState<Paged>(() => ({
    diff: { status: "ok", parsed: [], showBothGutters: source.showBothGutters, raw: "" },
    state: FIRST_PAGE,
    next: 0,
    loading: false,
    failed: false,
  }));
  const busy = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const more = useCallback(() => {
    if (busy.current || !load || paged.next === null || paged.failed) return;
    busy.current = true;
    const { next, state } = paged;
    setPaged((p) => ({ ...p, loading: true }));
    load(next)
      .then((wire) => {
        if (!alive.current) return;
        const last = wire.nextOffset === null || wire.nextOffset === undefined;
        const page = expandPage(wire, state, last);
        setPaged((p) => {
          const parsed: ParsedLine[] = p.diff.parsed.concat(page.rows);
          return {
            diff: { ...p.diff, parsed },
            state: page.state,
            next: last ? null : (wire.nextOffset as number),
            loading: false,
            failed: false,
          };
        });
      })
      .catch(() => {
        if (alive.current) setPaged((p) => ({ ...p, loading: false, failed: true }));
      })
      .finally(() => {
        busy.current = false;
      });
  }, [load, paged]);

  // The first page, as soon as the rows are wanted.
  useEffect(() => {
    if (paged.diff.parsed.length === 0 && paged.next === 0 && !paged.loading) more();
  }, [paged, more]);

  return { ...paged, more };
}

function PagedDiffRows({
  diff,
  ...rest
}: Omit<DiffRowsProps, "diff" | "highlightPath" | "theme" | "onNearEnd"> & { diff: LoadableDiff }) {
  const paged = usePagedDiff(diff, diff.pages);
  if (paged.diff.parsed.length === 0) {
    return (
      <div className={cn(rest.className, "flex items-center justify-center text-sm text-muted-foreground")}>
        {paged.failed || !diff.pages ? "No diff available" : "Loading diff..."}
      </div>
    );
  }
  // Colouring hundreds of thousands of rows again at every page costs more than it shows.
  return (
    <DiffRows
      diff={paged.diff}
      highlightPath={null}
      theme="github-light"
      onNearEnd={paged.next !== null ? paged.more : undefined}
      {...rest}
    />
  );
}

/**
 * The tokens of the diff's rows while they belong to the diff shown and the theme asked for;
 * null until the first colours arrive and whenever colouring is off or has failed.
 */
function useDiffTokens(
  diff: ParsedDiff,
  path: string | null,
  theme: HighlightTheme,
): ReadonlyArray<Token[] | undefined> | null {
  const [state, setState] = useState<{
    diff: ParsedDiff;
    path: string;
    theme: HighlightTheme;
    tokens: ReadonlyArray<Token[] | undefined> | null;
    version: number;
  } | null>(null);

  useEffect(() => {
    if (!path || diff.status !== "ok" || diff.parsed.length === 0) return;
    return highlightDiffProgressively(diff.parsed, path, theme, (tokens) => {
      // The array grows in place; a new state object per report draws what was added.
      setState((s) => ({ diff, path, theme, tokens: tokens.length > 0 ? tokens : null, version: (s?.version ?? 0) + 1 }));
    });
  }, [diff, path, theme]);

  if (!state || !path || state.diff !== diff || state.path !== path || state.theme !== theme) return null;
  return state.tokens;
}

interface DiffRowsProps {
  diff: ParsedDiff;
  highlightPath: string | null;
  theme: HighlightTheme;
  untracked: boolean;
  onStageHunk?: (rawHeader: string) => void;
  hunkActionLabel: string;
  wordWrap: boolean;
  mode: DiffMode;
  className?: string;
  /** Called while the view is near the last rows: more of the diff may follow. */
  onNearEnd?: () => void;
}

function DiffRows({
  diff,
  highlightPath,
  theme,
  untracked,
  onStageHunk,
  hunkActionLabel,
  wordWrap,
  mode,
  className,
  onNearEnd,
}: DiffRowsProps) {
  const parsed = diff.parsed;
  const tokens = useDiffTokens(diff, highlightPath, theme);
  const words = useMemo(() => new WordDiffCache(parsed), [parsed]);
  const splitRows = useMemo<SplitRow[] | null>(() => (mode === "split" ? buildSplitRows(parsed) : null), [parsed, mode]);
  const gutterWidth = useMemo(() => `${String(maxLineNumber(parsed)).length + 2}ch`, [parsed]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const [visibleWidth, setVisibleWidth] = useState<number | undefined>(undefined);

  const count = splitRows ? splitRows.length : parsed.length;
  const isHunkAt = useCallback(
    (i: number) => (splitRows ? splitRows[i]?.kind === "hunk" : parsed[i]?.type === "hunk"),
    [splitRows, parsed],
  );
  // eslint-disable-next-line react-hooks/incompatible-library -- read while drawing, never memoised
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => (isHunkAt(i) ? HUNK_ROW_HEIGHT : ROW_HEIGHT),
    overscan: OVERSCAN,
  });

  // Wrapped rows take the height they need: measure them afresh whenever the form changes.
  useLayoutEffect(() => {
    virtualizer.measure();
  }, [virtualizer, wordWrap, mode, isHunkAt]);

  // Tints reach the right edge: the content is as wide as the widest line drawn. The texts
  // keep their natural width, so reading them invalidates nothing, and the width is written
  // only when it changes. Side by side, each half clips its own lines to half the view.
  const frame = useRef(0);
  const fitWidth = useCallback(() => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const scroller = scrollRef.current;
      const content = contentRef.current;
      if (!scroller || !content) return;
      setVisibleWidth(scroller.clientWidth);
      let wanted = 0;
      if (!wordWrap && mode === "unified") {
        content.querySelectorAll<HTMLElement>("[data-text]").forEach((text) => {
          wanted = Math.max(wanted, text.offsetLeft + text.offsetWidth);
        });
      }
      const minWidth = wanted > scroller.clientWidth ? `${Math.ceil(wanted)}px` : "";
      if (content.style.minWidth !== minWidth) content.style.minWidth = minWidth;
    });
  }, [wordWrap, mode]);

  const items = virtualizer.getVirtualItems();
  const firstIndex = items[0]?.index ?? -1;
  const lastIndex = items[items.length - 1]?.index ?? -1;
  useEffect(fitWidth, [fitWidth, parsed, firstIndex, lastIndex, tokens]);
  useEffect(() => {
    if (onNearEnd && lastIndex >= count - PAGE_AHEAD_ROWS) onNearEnd();
  }, [onNearEnd, lastIndex, count]);

  useEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller) return;
    const observer = new ResizeObserver(fitWidth);
    observer.observe(scroller);
    scroller.addEventListener("scroll", fitWidth, { passive: true });
    return () => {
      observer.disconnect();
      scroller.removeEventListener("scroll", fitWidth);
      cancelAnimationFrame(frame.current);
    };
  }, [fitWidth]);

  const drawRow = (index: number) => {
    if (splitRows) {
      const row = splitRows[index];
      if (row.kind === "hunk") {
        return (
          <HunkHeaderLine hunk={row.hunk} width={visibleWidth} actionLabel={hunkActionLabel} onAction={onStageHunk} />
        );
      }
      const half = (cell: typeof row.left) => (
        <SplitHalf
          cell={cell}
          tokens={cell.kind === "empty" ? undefined : tokens?.[cell.index]}
          words={cell.kind === "empty" || cell.kind === "ctx" ? null : words.get(cell.index)}
          untracked={untracked}
          gutterWidth={gutterWidth}
          wrap={wordWrap}
        />
      );
      return (
        <div className={cn("flex w-full", !wordWrap && "h-5")}>
          {half(row.left)}
          <div className="w-px shrink-0 bg-border" />
          {half(row.right)}
        </div>
      );
    }
    const row = parsed[index];
    switch (row.type) {
      case "hunk":
        return <HunkHeaderLine hunk={row} width={visibleWidth} actionLabel={hunkActionLabel} onAction={onStageHunk} />;
      case "no-newline":
        return <NoNewlineLine showBothGutters={diff.showBothGutters} gutterWidth={gutterWidth} />;
      default:
        return (
          <UnifiedLine
            row={row}
            tokens={tokens?.[index]}
            words={row.type === "ctx" ? null : words.get(index)}
            showBothGutters={diff.showBothGutters}
            untracked={untracked}
            gutterWidth={gutterWidth}
            wrap={wordWrap}
          />
        );
    }
  };

  return (
    <div ref={scrollRef} className={cn("overflow-auto", className)} data-testid="diff-scroll">
      <div ref={contentRef} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {items.map((item) => (
          <div
            key={item.key}
            data-index={item.index}
            ref={wordWrap ? virtualizer.measureElement : undefined}
            className="absolute left-0 w-full"
            // Each row is laid out and painted on its own: a row coming or going touches no other.
            style={{ top: item.start, height: wordWrap ? undefined : item.size, contain: "layout style paint" }}
          >
            {drawRow(item.index)}
          </div>
        ))}
      </div>
    </div>
  );
}
