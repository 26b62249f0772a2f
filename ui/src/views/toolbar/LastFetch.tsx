import { Clock } from "lucide-react";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { ChipText } from "./ChipText";
import type { Freshness } from "./model";

/** When the remote was last fetched; a stale or missing fetch is a button that fetches. */
export function LastFetch({
  freshness,
  text,
  fetching,
  onFetch,
}: {
  freshness: Freshness;
  text: string;
  fetching: boolean;
  onFetch: () => void;
}) {
  if (freshness === "fresh") {
    return (
      <span className="flex shrink-0 items-center gap-1 whitespace-nowrap px-1 text-[11px] text-muted-foreground tabular-nums">
        <Clock className="size-3" />
        <ChipText>{text}</ChipText>
      </span>
    );
  }
  const label = freshness === "stale" ? `${text} — fetch now` : "Never fetched";
  const tip =
    freshness === "stale" ? "Remote data is stale. Click to fetch." : "No remote data available. Click to fetch.";
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          onClick={onFetch}
          disabled={fetching}
          className="flex h-6 shrink-0 items-center gap-1 whitespace-nowrap rounded px-1.5 text-[11px] font-medium text-amber-600 hover:bg-amber-500/10 disabled:opacity-50 dark:text-amber-400"
        >
          <Clock className="size-3" />
          <ChipText>{label}</ChipText>
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{tip}</TooltipContent>
    </Tooltip>
  );
}
