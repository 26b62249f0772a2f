import { FileDiff, TriangleAlert } from "lucide-react";
import { Button } from "@/components/ui/button";
import type { DiffStats } from "@/lib/diff";

export const VERY_LARGE_DIFF_ROWS = 10_000;
export const EXTREMELY_LARGE_DIFF_ROWS = 50_000;

/** What to expect from drawing a diff of `total` rows. */
export function largeDiffNote(total: number): { text: string; warning: boolean } {
  if (total > EXTREMELY_LARGE_DIFF_ROWS) {
    return { text: "Extremely large diff — consider viewing in an external tool", warning: true };
  }
  if (total > VERY_LARGE_DIFF_ROWS) return { text: "Very large diff — may be slow to render", warning: true };
  return { text: "This may take a moment to render", warning: false };
}

const formatCount = (n: number) => n.toLocaleString();

/** Stands in for a diff too large to draw without being asked. */
export function LargeDiffGuard({
  stats,
  accepting,
  onAccept,
}: {
  stats: DiffStats;
  accepting: boolean;
  onAccept: () => void;
}) {
  const note = largeDiffNote(stats.total);
  return (
    <div className="flex h-full min-h-0 flex-col items-center justify-center gap-3 p-6 text-center">
      <FileDiff className="size-8 text-muted-foreground" />
      <div className="text-sm font-medium">Large diff — {formatCount(stats.total)} lines</div>
      <div className="flex items-center gap-3 text-xs tabular-nums">
        {/* A side with nothing is left out: "−0 deletions" reads as a count of something. */}
        {stats.added > 0 && (
          <span className="text-green-600 dark:text-green-400">
            +{formatCount(stats.added)} {stats.added === 1 ? "addition" : "additions"}
          </span>
        )}
        {stats.deleted > 0 && (
          <span className="text-red-600 dark:text-red-400">
            −{formatCount(stats.deleted)} {stats.deleted === 1 ? "deletion" : "deletions"}
          </span>
        )}
        {stats.hunks > 0 && (
          <span className="text-muted-foreground">
            {formatCount(stats.hunks)} {stats.hunks === 1 ? "hunk" : "hunks"}
          </span>
        )}
      </div>
      <Button size="sm" variant="outline" disabled={accepting} onClick={onAccept}>
        {accepting ? "Loading..." : "Load Full Diff"}
      </Button>
      {note.warning ? (
        <div className="flex items-center gap-1.5 text-xs text-amber-600 dark:text-amber-400">
          <TriangleAlert className="size-3.5" />
          {note.text}
        </div>
      ) : (
        <div className="text-xs text-muted-foreground">{note.text}</div>
      )}
    </div>
  );
}
