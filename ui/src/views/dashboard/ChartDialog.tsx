import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import type { CommitStats } from "@/lib/types";
import { ChartDetail } from "./Charts";
import { InsightFilters, type FilterProps } from "./InsightFilters";
import { CHART_DETAILS, hasStats, type ChartId } from "./rules";

/** A chart drawn large in a dialog, with the insights' filters again above it. */
export function ChartDialog({
  openChart,
  onClose,
  author,
  filters,
  chartStats,
}: {
  openChart: ChartId | null;
  onClose: () => void;
  author: string;
  filters: FilterProps;
  chartStats: CommitStats | null;
}) {
  return (
    <Dialog open={openChart !== null} onOpenChange={(o) => !o && onClose()}>
      {openChart !== null && (
        <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-4xl">
          <DialogHeader>
            <DialogTitle>{CHART_DETAILS[openChart].title}</DialogTitle>
            <DialogDescription>{CHART_DETAILS[openChart].description}</DialogDescription>
          </DialogHeader>
          <div className="flex flex-wrap items-center gap-1">
            {author && <span className="mr-auto text-xs text-muted-foreground">Filtered: {author}</span>}
            <div className="ml-auto flex items-center gap-1">
              <InsightFilters {...filters} />
            </div>
          </div>
          {hasStats(chartStats) ? (
            <ChartDetail id={openChart} stats={chartStats} />
          ) : (
            <p className="py-10 text-center text-sm text-muted-foreground">No commit data available.</p>
          )}
        </DialogContent>
      )}
    </Dialog>
  );
}
