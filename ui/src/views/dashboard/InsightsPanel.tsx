import { BarChart3, Maximize2, Minimize2 } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import { ChartDialog } from "./ChartDialog";
import { InsightCharts } from "./Charts";
import { Figures } from "./Figures";
import { InsightFilters } from "./InsightFilters";
import { figures, hasStats, type ChartId } from "./rules";
import { useInsights } from "./useInsights";

/** The commit statistics of the open repositories: figures, charts, and a chart's detail dialog. */
export function InsightsPanel({
  repoPaths,
  expanded,
  onToggleExpanded,
}: {
  repoPaths: readonly string[];
  expanded: boolean;
  onToggleExpanded: () => void;
}) {
  const { stats, chartStats, loading, author, filters } = useInsights(repoPaths);
  const [openChart, setOpenChart] = useState<ChartId | null>(null);
  const shown = hasStats(stats) ? figures(stats) : [];

  return (
    <aside
      aria-label="Insights"
      className={cn(
        "flex min-h-0 flex-col overflow-y-auto border-l border-border p-4",
        expanded ? "flex-1" : "w-[640px] shrink-0",
      )}
    >
      <div className="mb-3 flex flex-wrap items-center gap-2">
        <BarChart3 className="size-4 text-muted-foreground" />
        <h2 className="text-sm font-semibold">Insights</h2>
        <div className="ml-auto flex items-center gap-1">
          <InsightFilters {...filters} />
          <Button
            variant="ghost"
            size="icon-sm"
            onClick={onToggleExpanded}
            aria-label={expanded ? "Collapse insights" : "Expand insights"}
          >
            {expanded ? <Minimize2 className="size-3.5" /> : <Maximize2 className="size-3.5" />}
          </Button>
        </div>
      </div>

      {stats === null && loading ? (
        <div className="flex justify-center py-10">
          <Spinner className="size-5" label="Loading insights" />
        </div>
      ) : !hasStats(stats) ? (
        <p className="py-10 text-center text-sm text-muted-foreground">No commit data available.</p>
      ) : (
        <>
          <Figures items={expanded ? shown : shown.slice(0, 3)} />
          <div className="mt-3">
            {chartStats && hasStats(chartStats) ? (
              <InsightCharts stats={chartStats} expanded={expanded} onOpen={setOpenChart} />
            ) : (
              <div className="flex justify-center py-10">
                <Spinner className="size-5" label="Loading charts" />
              </div>
            )}
          </div>
          {!expanded && (
            <div className="mt-3">
              <Figures items={shown.slice(3)} />
            </div>
          )}
        </>
      )}
      <ChartDialog openChart={openChart} onClose={() => setOpenChart(null)} author={author} filters={filters} chartStats={chartStats} />
    </aside>
  );
}
