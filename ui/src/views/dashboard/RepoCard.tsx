import { Check, X } from "lucide-react";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { NO_COMMITS_YET } from "@/lib/headLabel";
import type { CiState, RepoSummary } from "@/lib/types";
import { cn } from "@/lib/utils";
import { tabLabel, type Tab } from "@/state/tabs";
import { ciMark, lastPathComponent, needsAttention, statusParts } from "./rules";

/** An open repository's card: its branch, working-tree state, CI and last commit; a click switches to its tab. */
export function RepoCard({
  tab,
  summary,
  ci,
  onActivate,
}: {
  tab: Tab;
  summary: RepoSummary | undefined;
  ci: CiState | undefined;
  onActivate: () => void;
}) {
  const mark = ciMark(ci);
  return (
    <button
      type="button"
      onClick={onActivate}
      aria-label={tabLabel(tab)}
      className={cn(
        "flex min-w-0 flex-col gap-1 rounded-lg border p-3 text-left hover:bg-accent/50",
        summary && needsAttention(summary) ? "border-amber-500/40 bg-amber-500/5" : "border-border bg-card",
      )}
    >
      <div className="flex items-center gap-2">
        <span className="truncate text-sm font-medium">{tab.customLabel || lastPathComponent(tab.repoPath)}</span>
        {summary?.inProgressOp && (
          <span className="text-[10px] font-semibold text-red-500 uppercase">{summary.inProgressOp}</span>
        )}
      </div>
      <div className="truncate font-mono text-xs">
        {!summary ? (
          <span className="text-muted-foreground">Loading...</span>
        ) : summary.detachedAt !== null ? (
          <span className="text-amber-500">HEAD ({summary.detachedAt})</span>
        ) : summary.unborn ? (
          <>
            {summary.branch} <span className="text-muted-foreground">— {NO_COMMITS_YET}</span>
          </>
        ) : (
          summary.branch
        )}
      </div>
      {summary && (
        <div className="flex items-center gap-2 text-[11px]">
          <span className={cn("size-1.5 rounded-full", summary.isClean ? "bg-green-500" : "bg-amber-500")} />
          {statusParts(summary).map((p) => (
            <span key={p.text} className={p.tone === "green" ? "text-green-500" : "text-amber-500"}>
              {p.text}
            </span>
          ))}
          {mark && (
            <Tooltip>
              <TooltipTrigger asChild>
                <span className="ml-auto" aria-label={`CI: ${ci}`}>
                  {mark === "success" && <Check className="size-3.5 text-green-500" />}
                  {mark === "failure" && <X className="size-3.5 text-red-500" />}
                  {mark === "pending" && <span className="block size-2 animate-pulse rounded-full bg-amber-500" />}
                </span>
              </TooltipTrigger>
              <TooltipContent>CI: {ci}</TooltipContent>
            </Tooltip>
          )}
        </div>
      )}
      {summary?.lastCommit && (
        <div className="min-w-0 text-[11px] text-muted-foreground">
          <div className="truncate text-foreground/80">{summary.lastCommit.message}</div>
          <div className="truncate">{[summary.lastCommit.author, summary.lastCommit.relativeTime].join(" · ")}</div>
        </div>
      )}
      <div className="truncate font-mono text-[10px] text-muted-foreground">{tab.repoPath}</div>
    </button>
  );
}
