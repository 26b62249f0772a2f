// The drawing of single rows, shared by the unified and the side-by-side form.

import { memo, type CSSProperties } from "react";
import { Button } from "@/components/ui/button";
import type { HunkLine, SplitCell, WordSegment } from "@/lib/diff";
import type { Token } from "@/lib/highlight";
import type { ParsedLine } from "@/lib/types";
import { cn } from "@/lib/utils";

export const ROW_HEIGHT = 20;
export const HUNK_ROW_HEIGHT = 28;

type LineKind = "ctx" | "add" | "del";

const TINT: Record<LineKind, string> = {
  add: "bg-green-500/10",
  del: "bg-red-500/10",
  ctx: "",
};

const PLAIN_TEXT: Record<LineKind, string> = {
  add: "text-green-700 dark:text-green-400",
  del: "text-red-700 dark:text-red-400",
  ctx: "",
};

const WORD_MARK: Record<"add" | "del", string> = {
  del: "rounded-[2px] bg-[#ef444440] underline decoration-[#ef444466] decoration-1 underline-offset-2",
  add: "rounded-[2px] bg-[#22c55e40] underline decoration-[#22c55e66] decoration-1 underline-offset-2",
};

function tokenStyle(t: Token): CSSProperties | undefined {
  if (!t.color && !(t.fontStyle & 3)) return undefined;
  return {
    color: t.color || undefined,
    fontStyle: t.fontStyle & 1 ? "italic" : undefined,
    fontWeight: t.fontStyle & 2 ? "bold" : undefined,
  };
}

/**
 * A line's text: its word marks, else its syntax colours, else plain (green or red for a
 * changed line; `plain` false keeps an added line in the normal colour).
 */
function LineText({
  kind,
  text,
  tokens,
  words,
  plain,
  wrap,
}: {
  kind: LineKind;
  text: string;
  tokens: Token[] | undefined;
  words: WordSegment[] | null;
  plain: boolean;
  wrap: boolean;
}) {
  // Unwrapped, the text keeps its natural width: the list reads it to size the content.
  const className = cn(
    wrap ? "min-w-0 whitespace-pre-wrap break-all" : "shrink-0 whitespace-pre",
    plain && !tokens && PLAIN_TEXT[kind],
  );
  if (words && kind !== "ctx") {
    return (
      <span data-text className={cn(className, plain && PLAIN_TEXT[kind])}>
        {words.map((w, i) =>
          w.changed ? (
            <span key={i} className={WORD_MARK[kind]}>
              {w.text}
            </span>
          ) : (
            w.text
          ),
        )}
      </span>
    );
  }
  if (tokens) {
    return (
      <span data-text className={className}>
        {tokens.map((t, i) => (
          <span key={i} style={tokenStyle(t)}>
            {t.content}
          </span>
        ))}
      </span>
    );
  }
  return (
    <span data-text className={className}>
      {text}
    </span>
  );
}

const gutter = "shrink-0 select-none pr-2 text-right text-muted-foreground/70 tabular-nums";

export interface LineProps {
  row: Extract<ParsedLine, { line: string }>;
  tokens: Token[] | undefined;
  words: WordSegment[] | null;
  showBothGutters: boolean;
  untracked: boolean;
  gutterWidth: string;
  wrap: boolean;
}

export const UnifiedLine = memo(function UnifiedLine({
  row,
  tokens,
  words,
  showBothGutters,
  untracked,
  gutterWidth,
  wrap,
}: LineProps) {
  const kind = row.type;
  // An untracked file is new content, not a change: no tint, no "+", no green.
  const asChange = !(untracked && kind === "add");
  const prefix = !asChange || kind === "ctx" ? "  " : kind === "add" ? "+ " : "- ";
  return (
    <div
      data-kind={asChange ? kind : "ctx"}
      className={cn("flex min-h-5 w-full font-mono text-xs leading-5", asChange && TINT[kind], !wrap && "h-5")}
    >
      {showBothGutters ? (
        <>
          <span className={gutter} style={{ width: gutterWidth }}>
            {row.oldNum ?? ""}
          </span>
          <span className={gutter} style={{ width: gutterWidth }}>
            {row.newNum ?? ""}
          </span>
        </>
      ) : (
        <span className={gutter} style={{ width: gutterWidth }}>
          {row.oldNum ?? row.newNum ?? ""}
        </span>
      )}
      <span className={cn("shrink-0 select-none whitespace-pre", asChange && PLAIN_TEXT[kind])}>{prefix}</span>
      <LineText kind={kind} text={row.line.slice(1)} tokens={tokens} words={words} plain={asChange} wrap={wrap} />
    </div>
  );
});

export function NoNewlineLine({ showBothGutters, gutterWidth }: { showBothGutters: boolean; gutterWidth: string }) {
  return (
    <div className="flex h-5 w-full bg-amber-500/10 font-mono text-xs leading-5">
      <span className={gutter} style={{ width: gutterWidth }} />
      {showBothGutters && <span className={gutter} style={{ width: gutterWidth }} />}
      <span className="shrink-0 select-none whitespace-pre">{"  "}</span>
      <span className="whitespace-pre italic text-muted-foreground">{"\\ No newline at end of file"}</span>
    </div>
  );
}

/**
 * A hunk's header row. It keeps to the visible part of the content (`width`, sticky at the
 * left edge) while long lines scroll sideways under it.
 */
export const HunkHeaderLine = memo(function HunkHeaderLine({
  hunk,
  width,
  actionLabel,
  onAction,
}: {
  hunk: HunkLine;
  width: number | undefined;
  actionLabel: string;
  onAction?: (rawHeader: string) => void;
}) {
  return (
    <div className="h-7 w-full border-y border-border/60 bg-muted/60">
      <div
        className="sticky left-0 flex h-full min-w-0 items-center gap-2 px-2 text-xs"
        style={{ width: width ? `${width}px` : "100%" }}
      >
        <span className="shrink-0 font-medium text-muted-foreground">
          Hunk {hunk.hunkNum} : Lines {hunk.startLine}-{hunk.endLine}
        </span>
        {hunk.context && (
          <span className="min-w-0 flex-1 truncate font-mono text-muted-foreground/70">{hunk.context}</span>
        )}
        {onAction && hunk.rawHeader && (
          <Button
            size="sm"
            variant="outline"
            className="ml-auto h-5 shrink-0 rounded-sm px-2 text-[11px]"
            onClick={() => onAction(hunk.rawHeader)}
          >
            {actionLabel}
          </Button>
        )}
      </div>
    </div>
  );
});

// A faint 135° hatching: a 1-pixel line every 4 pixels, on an 8-pixel tile.
const HATCH: CSSProperties = {
  backgroundImage:
    "linear-gradient(135deg, hsl(var(--border)) 0 6.25%, transparent 6.25% 50%, hsl(var(--border)) 50% 56.25%, transparent 56.25% 100%)",
  backgroundSize: "8px 8px",
};

export interface SplitCellProps {
  cell: SplitCell;
  tokens: Token[] | undefined;
  words: WordSegment[] | null;
  untracked: boolean;
  gutterWidth: string;
  wrap: boolean;
}

export const SplitHalf = memo(function SplitHalf({ cell, tokens, words, untracked, gutterWidth, wrap }: SplitCellProps) {
  if (cell.kind === "empty") return <div data-cell className="min-w-0 flex-1 basis-0" style={HATCH} />;
  const kind = cell.kind;
  const asChange = !(untracked && kind === "add");
  return (
    <div
      data-cell
      className={cn(
        "flex min-w-0 flex-1 basis-0 font-mono text-xs leading-5",
        !wrap && "overflow-hidden",
        asChange && TINT[kind],
      )}
    >
      <span className={gutter} style={{ width: gutterWidth }}>
        {cell.lineNum}
      </span>
      <span className={cn("shrink-0 select-none whitespace-pre", asChange && PLAIN_TEXT[kind])}>
        {!asChange || kind === "ctx" ? "  " : kind === "add" ? "+ " : "- "}
      </span>
      <LineText kind={kind} text={cell.line.slice(1)} tokens={tokens} words={words} plain={asChange} wrap={wrap} />
    </div>
  );
});
