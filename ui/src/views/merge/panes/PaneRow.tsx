// One row of a pane. Rows are drawn again only when their own row object, colours, marks or
// activity change: a choice in one conflict redraws that conflict's rows and nothing else.

import { Check, ChevronDown, Pencil, Sparkles, Undo2 } from "lucide-react";
import { memo, useEffect, useRef } from "react";
import { Spinner } from "@/components/ui/spinner";
import type { Token } from "@/lib/highlight";
import { plural } from "@/lib/plural";
import { acceptLabel, MERGE_WORDS, useSideWords, type SideWords } from "@/lib/sideWords";
import { cn } from "@/lib/utils";
import type { Choice, Classification, ConflictRegion, Resolution } from "../model/types";
import { baseRuns, markRuns, type LineMark } from "./runs";
import { resolutionDetail, type Row, type Tone } from "./rows";

export const CLASSIFICATION_LABEL: Record<Classification, string> = {
  import: "Import",
  formatting: "Format",
  "both-added": "Both Added",
  rename: "Rename",
  logic: "Logic",
  trivial: "Trivial",
};

export const STRATEGY_LABEL: Record<string, string> = {
  "one-sided": "One-sided",
  formatting: "Formatting",
  "import-merge": "Import merge",
  "both-added": "Both added",
  "version-bump": "Version bump",
};

export const CONFIDENCE_LABEL = {
  high: "High confidence",
  medium: "Medium confidence",
  low: "Low confidence — review carefully",
} as const;

const CONFIDENCE_CLASS = {
  high: "bg-green-500/15 text-green-700 dark:text-green-400",
  medium: "bg-amber-500/15 text-amber-700 dark:text-amber-400",
  low: "bg-red-500/15 text-red-700 dark:text-red-400",
} as const;

/**
 * The header of a resolved block: the choice's own words; text of its own says where it came
 * from: the AI (which gives a confidence), the analysis (which names its strategy), "Theirs
 * first", or the user's own editing.
 */
export function resolvedLabel(
  resolution: Pick<Resolution, "choice" | "lines" | "confidence" | "strategy">,
  conflict?: ConflictRegion,
  words: SideWords = MERGE_WORDS,
): string {
  switch (resolution.choice) {
    case "ours":
      return `Accepted ${words.ours.name}`;
    case "theirs":
      return `Accepted ${words.theirs.name}`;
    case "base":
      return "Accepted Base";
    case "both":
      return "Accepted Both";
    case "custom":
      if (resolution.confidence) return "AI resolution";
      if (resolution.strategy) return "Auto-resolved";
      if (conflict && isTheirsFirst(resolution.lines, conflict)) return `Accepted Both (${words.theirs.short} first)`;
      return "Manual edit";
  }
}

function isTheirsFirst(lines: readonly string[], conflict: ConflictRegion): boolean {
  const expected = [...conflict.theirsLines, ...conflict.oursLines];
  // When the two orders read the same there is nothing to tell apart: "Both" would have said it.
  return lines.length === expected.length && lines.every((line, i) => line === expected[i]);
}

/** What a row can do; one stable object per editor, so rows need not redraw when it is rebuilt. */
export interface RowActions {
  activate: (conflict: number) => void;
  choose: (conflict: number, choice: Choice | "theirs-first" | "split") => void;
  undo: (conflict: number) => void;
  aiResolve: (conflict: number) => void;
  edit: (conflict: number | null) => void;
  editText: (conflict: number, text: string) => void;
}

export interface RowContext {
  conflict: ConflictRegion | undefined;
  resolution: Resolution | undefined;
  classification: Classification | undefined;
  /** A user-started AI request runs (any AI button is still). */
  aiBusy: boolean;
  /** That request is for this conflict. */
  aiHere: boolean;
}

const TINT: Record<Tone, [string, string, string]> = {
  // [normal, active, resolved]
  clean: ["", "", ""],
  ours: ["bg-blue-500/10", "bg-blue-500/[0.16]", "bg-blue-500/[0.05]"],
  theirs: ["bg-green-500/10", "bg-green-500/[0.16]", "bg-green-500/[0.05]"],
  base: ["bg-slate-500/10", "bg-slate-500/[0.16]", "bg-slate-500/[0.05]"],
  "faded-ours": ["bg-blue-500/[0.05] opacity-60", "bg-blue-500/[0.08] opacity-70", ""],
  "faded-theirs": ["bg-green-500/[0.05] opacity-60", "bg-green-500/[0.08] opacity-70", ""],
  resolved: ["bg-emerald-500/[0.06]", "bg-emerald-500/10", "bg-emerald-500/[0.06]"],
};

const CHOSEN: Partial<Record<Tone, string>> = {
  ours: "bg-blue-500/25",
  theirs: "bg-green-500/25",
  base: "bg-slate-500/25",
};

const WORD_CLASS = {
  removed: "rounded-[2px] bg-red-500/30",
  added: "rounded-[2px] bg-green-500/30",
} as const;

const MARK_CLASS = ["", "rounded-[2px] bg-yellow-300/50 dark:bg-yellow-400/30", "rounded-[2px] bg-orange-400/80 dark:bg-orange-500/70 ring-1 ring-orange-500"];
/** A match that Replace leaves alone (clean text, an open conflict): outlined, not filled. */
const FIXED_MARK_CLASS = ["", "rounded-[2px] ring-1 ring-inset ring-yellow-500/70", "rounded-[2px] ring-2 ring-inset ring-orange-500"];

const gutter = "w-12 shrink-0 select-none pr-2 text-right tabular-nums text-muted-foreground/60";

function LineText({
  text,
  tokens,
  row,
  marks,
  fixed,
}: {
  text: string;
  tokens: Token[] | undefined;
  row: Extract<Row, { kind: "line" }>;
  marks: LineMark[] | undefined;
  fixed: boolean;
}) {
  const runs = markRuns(baseRuns(text, tokens, row.words), marks);
  if (runs.length === 1 && !runs[0].colour && !runs[0].word && !runs[0].mark) {
    return <span className="whitespace-pre">{text}</span>;
  }
  return (
    <span className="whitespace-pre">
      {runs.map((r, i) => (
        <span
          key={i}
          className={cn(r.colour, r.word && WORD_CLASS[r.word], r.mark > 0 && (fixed ? FIXED_MARK_CLASS : MARK_CLASS)[r.mark])}
          data-mark={r.mark > 0 ? (r.mark === 2 ? "current" : "match") : undefined}
          data-replaceable={r.mark > 0 ? (fixed ? "no" : "yes") : undefined}
        >
          {r.text}
        </span>
      ))}
    </span>
  );
}

const headButton =
  "inline-flex h-5 items-center gap-1 rounded-sm border border-border bg-background px-1.5 text-[11px] font-medium hover:bg-accent disabled:pointer-events-none disabled:opacity-50";

export interface PaneRowProps {
  row: Row;
  /** The number beside a line, or the first line of a side's head, in this pane (rowLineNumber). */
  lineNo: number;
  active: boolean;
  tokens: Token[] | undefined;
  marks: LineMark[] | undefined;
  /** The line's matches lie where Replace changes nothing. */
  fixedMarks: boolean;
  context: RowContext | null;
  actions: RowActions;
}

export const PaneRow = memo(function PaneRow(props: PaneRowProps) {
  if (props.row.kind === "line" || props.row.kind === "filler") return <RowBody {...props} />;
  // Everything but code keeps to the visible width while long lines scroll sideways under it.
  return (
    <div className="sticky left-0 h-full" style={{ width: "var(--pane-w, 100%)" }}>
      <RowBody {...props} />
    </div>
  );
});

function RowBody({ row, lineNo, active, tokens, marks, fixedMarks, context, actions }: PaneRowProps) {
  const words = useSideWords();
  const onClick = row.conflict >= 0 ? () => actions.activate(row.conflict) : undefined;
  switch (row.kind) {
    case "line": {
      const resolved = !!context?.resolution;
      const tint = TINT[row.tone][row.tone === "resolved" || row.tone === "clean" ? (active ? 1 : 0) : resolved ? 2 : active ? 1 : 0];
      return (
        <div
          className={cn("flex h-5 font-mono text-xs leading-5", tint, row.chosen && CHOSEN[row.tone])}
          data-tone={row.tone}
          onClick={onClick}
        >
          <span className={gutter}>{lineNo}</span>
          <LineText text={row.text} tokens={tokens} row={row} marks={marks} fixed={fixedMarks} />
        </div>
      );
    }
    case "strip":
      return (
        <div className="flex h-6 items-center px-3">
          <div className="flex h-4 flex-1 items-center justify-center border-y border-dashed border-border text-[11px] text-muted-foreground">
            ··· {plural(row.count, "line")} ···
          </div>
        </div>
      );
    case "note":
      return (
        <div
          className={cn("flex h-5 items-center pl-12 font-mono text-xs italic text-muted-foreground", TINT[row.tone][active ? 1 : 0])}
          onClick={onClick}
        >
          {row.text}
        </div>
      );
    case "divider":
      return (
        <div className="flex h-[9px] items-center px-2" onClick={onClick}>
          <div className="h-0 flex-1 border-t border-dashed border-muted-foreground/40" />
        </div>
      );
    case "filler":
      return <div className="h-full bg-muted/20" onClick={onClick} />;
    case "side-head":
      return <SideHead row={row} lineNo={lineNo} active={active} actions={actions} />;
    case "conflict-head":
      return <ConflictHead row={row} active={active} context={context} actions={actions} />;
    case "resolved-head":
      return <ResolvedHead row={row} active={active} context={context} actions={actions} />;
    case "resolved-detail": {
      const detail = context?.resolution && context.conflict ? resolutionDetail(context.resolution, context.conflict, words) : null;
      return (
        <div className="flex h-5 items-center truncate pl-7 pr-2 text-[11px] text-muted-foreground" title={detail ?? undefined} onClick={onClick}>
          <span className="truncate">{detail}</span>
        </div>
      );
    }
    case "editor":
      return <ResolutionEditor row={row} context={context} actions={actions} />;
  }
}

function SideHead({ row, lineNo, active, actions }: { row: Extract<Row, { kind: "side-head" }>; lineNo: number; active: boolean; actions: RowActions }) {
  const words = useSideWords();
  const tone = row.side === "ours" ? "text-blue-600 dark:text-blue-400" : row.side === "theirs" ? "text-green-600 dark:text-green-400" : "text-slate-500";
  const label = row.side === "base" ? "Base" : words[row.side].name;
  const accept =
    !row.resolved && row.side !== "base" ? (
      <button
        type="button"
        className={cn(headButton, tone)}
        title={acceptLabel(words, row.side)}
        onClick={(e) => {
          e.stopPropagation();
          actions.choose(row.conflict, row.side as Choice);
        }}
      >
        {row.side === "ours" ? "Accept ›››" : "‹‹‹ Accept"}
      </button>
    ) : null;
  return (
    <div
      className={cn(
        "flex h-[22px] items-center gap-2 border-t border-border/70 px-2 text-[11px]",
        active && "bg-accent/60",
      )}
      onClick={() => actions.activate(row.conflict)}
    >
      <span className={cn("font-medium", tone)}>
        {label} · line {lineNo}
      </span>
      {accept}
    </div>
  );
}

function ConflictHead({ row, active, context, actions }: { row: Row; active: boolean; context: RowContext | null; actions: RowActions }) {
  const words = useSideWords();
  const conflict = context?.conflict;
  const big = !!conflict && conflict.oursLines.length + conflict.theirsLines.length > 20;
  const choose = (choice: Parameters<RowActions["choose"]>[1]) => (e: React.MouseEvent) => {
    e.stopPropagation();
    actions.choose(row.conflict, choice);
  };
  return (
    <div
      className={cn(
        "flex h-[30px] items-center gap-1.5 border-t border-amber-500/40 bg-amber-500/10 px-2 text-xs",
        active && "bg-amber-500/20 ring-1 ring-inset ring-amber-500/60",
      )}
      onClick={() => actions.activate(row.conflict)}
      data-testid="conflict-head"
    >
      <span className="font-semibold text-amber-700 dark:text-amber-400">Conflict</span>
      {context?.classification && (
        <span className="rounded-sm bg-muted px-1.5 py-px text-[10px] font-medium text-muted-foreground">
          {CLASSIFICATION_LABEL[context.classification] ?? context.classification}
        </span>
      )}
      <span className="flex-1" />
      <button type="button" className={cn(headButton, "text-blue-600 dark:text-blue-400")} title={`${acceptLabel(words, "ours")} (1)`} onClick={choose("ours")}>
        {words.ours.name} <kbd className="text-[9px] text-muted-foreground">1</kbd>
      </button>
      <button type="button" className={cn(headButton, "text-green-600 dark:text-green-400")} title={`${acceptLabel(words, "theirs")} (2)`} onClick={choose("theirs")}>
        {words.theirs.name} <kbd className="text-[9px] text-muted-foreground">2</kbd>
      </button>
      <span className="group/both relative inline-flex">
        <button type="button" className={headButton} title={`Accept Both — ${words.ours.name} first (3)`} onClick={choose("both")}>
          Both <kbd className="text-[9px] text-muted-foreground">3</kbd>
          <ChevronDown className="size-3 text-muted-foreground" />
        </button>
        <span className="absolute right-0 top-full z-30 hidden min-w-28 flex-col rounded-md border border-border bg-popover p-1 shadow-md group-focus-within/both:flex group-hover/both:flex">
          <button type="button" className="whitespace-nowrap rounded-sm px-2 py-1 text-left text-xs hover:bg-accent" onClick={choose("both")}>
            {words.ours.name} first
          </button>
          <button type="button" className="whitespace-nowrap rounded-sm px-2 py-1 text-left text-xs hover:bg-accent" onClick={choose("theirs-first")}>
            {words.theirs.name} first
          </button>
        </span>
      </span>
      {big && (
        <button type="button" className={headButton} title="Split into combined editable text with both sides" onClick={choose("split")}>
          Split
        </button>
      )}
      <button
        type="button"
        className={cn(headButton, "text-violet-600 dark:text-violet-400")}
        title="AI resolve this conflict"
        disabled={context?.aiBusy}
        onClick={(e) => {
          e.stopPropagation();
          actions.aiResolve(row.conflict);
        }}
      >
        {context?.aiHere ? <Spinner className="size-3" /> : <Sparkles className="size-3" />}
        AI
      </button>
    </div>
  );
}

function ResolvedHead({ row, active, context, actions }: { row: Row; active: boolean; context: RowContext | null; actions: RowActions }) {
  const words = useSideWords();
  const resolution = context?.resolution;
  if (!resolution) return null;
  const confidence = resolution.confidence;
  return (
    <div
      className={cn(
        "flex h-[30px] items-center gap-1.5 border-t border-emerald-500/40 bg-emerald-500/10 px-2 text-xs",
        active && "bg-emerald-500/20 ring-1 ring-inset ring-emerald-500/60",
      )}
      onClick={() => actions.activate(row.conflict)}
      data-testid="resolved-head"
    >
      <Check className="size-3.5 text-emerald-600 dark:text-emerald-400" />
      <span className="font-semibold text-emerald-700 dark:text-emerald-400">{resolvedLabel(resolution, context?.conflict, words)}</span>
      {resolution.strategy && (
        <span className="rounded-sm bg-muted px-1.5 py-px text-[10px] font-medium text-muted-foreground">
          {STRATEGY_LABEL[resolution.strategy] ?? resolution.strategy}
        </span>
      )}
      {confidence && (
        <span className={cn("rounded-sm px-1.5 py-px text-[10px] font-medium", CONFIDENCE_CLASS[confidence])} title={CONFIDENCE_LABEL[confidence]}>
          ● {confidence}
        </span>
      )}
      <span className="flex-1" />
      <button
        type="button"
        className={headButton}
        title="Edit this resolution"
        onClick={(e) => {
          e.stopPropagation();
          actions.edit(row.conflict);
        }}
      >
        <Pencil className="size-3" /> Edit
      </button>
      <button
        type="button"
        className={headButton}
        title="Undo resolution (u)"
        onClick={(e) => {
          e.stopPropagation();
          actions.undo(row.conflict);
        }}
      >
        <Undo2 className="size-3" /> Undo
      </button>
    </div>
  );
}

function ResolutionEditor({ row, context, actions }: { row: Row; context: RowContext | null; actions: RowActions }) {
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  const value = context?.resolution?.lines.join("\n") ?? "";
  return (
    <div className="h-full px-1 py-1.5">
      <textarea
        ref={area}
        aria-label="Resolution text"
        className="block h-full w-full resize-none rounded-sm border border-ring/60 bg-background py-0 pl-11 font-mono text-xs leading-5 outline-none"
        spellCheck={false}
        wrap="off"
        value={value}
        onChange={(e) => actions.editText(row.conflict, e.target.value)}
        onBlur={() => actions.edit(null)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            actions.edit(null);
          }
        }}
      />
    </div>
  );
}
