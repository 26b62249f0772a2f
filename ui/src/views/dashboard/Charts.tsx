import { memo, useMemo, type ReactNode } from "react";
import { useInTurn } from "@/lib/frames";
import type { CommitStats } from "@/lib/types";
import { cn } from "@/lib/utils";
import { ChartBody } from "./charts/ChartBody";
import { ResizeDelay } from "./charts/ChartBox";
import { chartData, visibleCharts, type ChartData } from "./charts/chartData";
import { TEXT } from "./charts/theme";
import { CHART_DETAILS, recentReleases, releaseDay, type ChartId } from "./rules";

// All the charts drawn in one frame would make one long frame. So the panel's charts take
// turns: the n-th is drawn (and redrawn for new statistics) n frames after the first, and
// follows a size change of the panel 30 ms after the one before it.
const RESIZE_STEP_MS = 30;

function ChartCard({
  title,
  basis,
  onOpen,
  children,
  className,
}: {
  title: string;
  basis?: string;
  onOpen: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section
      aria-label={title}
      className={cn("min-w-0 overflow-hidden rounded-lg border border-border bg-card p-3 text-card-foreground", className)}
    >
      <h3 className={cn("text-xs font-semibold", basis ? "mb-0.5" : "mb-2")}>
        <button type="button" className="hover:underline" onClick={onOpen}>
          {title}
        </button>
      </h3>
      {basis && <p className="mb-2 text-[10px] text-muted-foreground">{basis}</p>}
      {children}
    </section>
  );
}

/** Every chart the statistics allow, memoised on the statistics object so filters elsewhere never redraw them. */
export const InsightCharts = memo(function InsightCharts({
  stats,
  expanded,
  onOpen,
}: {
  stats: CommitStats;
  expanded: boolean;
  onOpen: (id: ChartId) => void;
}) {
  const data = useMemo(() => chartData(stats), [stats]);
  return (
    <div className={cn("grid gap-3", expanded ? "grid-cols-3" : "grid-cols-1")}>
      {visibleCharts(stats).map((id, turn) => (
        <ChartCard
          key={id}
          title={CHART_DETAILS[id].card}
          basis={CHART_DETAILS[id].basis}
          onOpen={() => onOpen(id)}
          className={id === "calendar" && expanded ? "col-span-2" : undefined}
        >
          <ChartInTurn id={id} data={data} turn={turn} />
        </ChartCard>
      ))}
    </div>
  );
});

/** A panel chart drawn in its turn: until then it keeps the statistics it was drawn with, or a blank of about its height. */
const ChartInTurn = memo(function ChartInTurn({ id, data, turn }: { id: ChartId; data: ChartData; turn: number }) {
  const shown = useInTurn<ChartData | null>(data, turn + 1, null);
  if (shown === null) return <div aria-hidden className="h-[150px]" />;
  return (
    <ResizeDelay.Provider value={1 + turn * RESIZE_STEP_MS}>
      <ChartBody id={id} data={shown} large={false} />
    </ResizeDelay.Provider>
  );
});

/** The detail dialog's chart, drawn large; the releases chart lists the recent releases under it. */
export function ChartDetail({ id, stats }: { id: ChartId; stats: CommitStats }) {
  const data = useMemo(() => chartData(stats), [stats]);
  return (
    <div className="rounded-lg border border-border bg-card p-3 text-card-foreground">
      {CHART_DETAILS[id].basis && <p className="mb-2 text-[11px] text-muted-foreground">{CHART_DETAILS[id].basis}</p>}
      <ChartBody id={id} data={data} large />
      {id === "releases" && stats.releases.length > 0 && (
        <div className="mt-3">
          <h4 className="mb-1 text-xs font-semibold">Recent Releases</h4>
          <ul className="max-h-48 overflow-y-auto text-xs" aria-label="Recent Releases">
            {recentReleases(stats.releases).map((r) => (
              <li key={`${r.repo}\u0000${r.tag}`} className="flex gap-3 border-b border-border/50 py-1 last:border-b-0">
                <span className="font-mono">{r.tag}</span>
                <span style={{ color: TEXT }}>{r.repo}</span>
                <span className="ml-auto" style={{ color: TEXT }}>
                  {releaseDay(r.date)}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
