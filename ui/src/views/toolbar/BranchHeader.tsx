import { AlertTriangle, ArrowDown, ArrowUp, GitBranch, Info, RefreshCw, Shield, XCircle } from "lucide-react";
import { headLabel, NO_COMMITS_YET } from "@/lib/headLabel";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import {
  changesText,
  fetchAgo,
  fetchApplies,
  fetchFreshness,
  insightCards,
  opChipTooltip,
  openOperation,
  type CardAction,
  type InsightCard,
  type Severity,
} from "./model";
import { useNow } from "./useNow";

export interface BranchHeaderProps {
  onPush: () => void;
  onPull: () => void;
  onFetch: () => void;
  onToggleCommitBar: () => void;
  onToggleGithub: () => void;
}

const CI_TONE: Record<string, string> = {
  success: "text-emerald-600 dark:text-emerald-400",
  failure: "text-red-600 dark:text-red-400",
  pending: "text-amber-600 dark:text-amber-400",
};
const CI_DOT: Record<string, string> = {
  success: "bg-emerald-500",
  failure: "bg-red-500",
  pending: "bg-amber-500 animate-pulse",
};

const BORDER: Record<Severity, string> = {
  info: "border-l-sky-500",
  warning: "border-l-amber-500",
  danger: "border-l-red-500",
};

function CardIcon({ severity }: { severity: Severity }) {
  if (severity === "danger") return <XCircle className="size-3.5 shrink-0 text-red-500" />;
  if (severity === "warning") return <AlertTriangle className="size-3.5 shrink-0 text-amber-500" />;
  return <Info className="size-3.5 shrink-0 text-sky-500" />;
}

/** The status strip above the commit log: one line about the branch, then what needs doing. */
export function BranchHeader(props: BranchHeaderProps) {
  const { status, ciSummaryByBranch } = useRepoTab();
  const now = useNow();
  if (!status) return null;

  const ciState = ciSummaryByBranch.get(status.branch);
  const showCi = ciState !== undefined && ciState !== "unknown";
  const freshness = fetchFreshness(status.lastFetchAt, now);
  const cards = insightCards({ status, ciState, now });
  const head = headLabel(status);
  const run: Record<CardAction, () => void> = {
    "view-ci": props.onToggleGithub,
    pull: props.onPull,
    push: props.onPush,
    commit: props.onToggleCommitBar,
    fetch: props.onFetch,
    "open-operation": () => void openOperation().catch(() => {}),
  };

  return (
    <section aria-label="Branch status" className="shrink-0 space-y-1.5 border-b border-border px-3 py-2 text-[12px]">
      <div className="flex flex-wrap items-center gap-x-4 gap-y-1">
        <span className="flex min-w-0 items-center gap-1.5 font-medium">
          <GitBranch className="size-3.5 shrink-0 text-muted-foreground" />
          {head.kind === "detached" ? (
            <span className="truncate font-mono text-amber-600 dark:text-amber-400">{head.text}</span>
          ) : head.kind === "unborn" ? (
            <span className="truncate" title={head.text}>
              {head.branch} <span className="font-normal text-muted-foreground">— {NO_COMMITS_YET}</span>
            </span>
          ) : (
            <span className="truncate">{head.text}</span>
          )}
          {status.isProtectedBranch && !status.detachedAt && (
            <Shield className="size-3.5 shrink-0 text-sky-500" aria-label="Protected branch" />
          )}
        </span>
        <span className="flex items-center gap-1.5 text-muted-foreground">
          <span className={cn("size-2 rounded-full", status.isClean ? "bg-emerald-500" : "bg-amber-500")} aria-hidden />
          {status.isClean ? "Clean" : changesText(status.stagedCount, status.unstagedCount)}
        </span>
        {/* A branch with no commit yet, or with no upstream, has nothing to be in sync with; its
            name or the "No tracking branch" card already says so. */}
        {head.kind !== "unborn" && status.hasUpstream && (
          <span className="flex items-center gap-2 text-muted-foreground tabular-nums">
            {status.aheadCount === 0 && status.behindCount === 0 ? (
              "In sync"
            ) : (
              <>
                {status.aheadCount > 0 && (
                  <span className="flex items-center" aria-label={`${status.aheadCount} ahead`}>
                    <ArrowUp className="size-3" />
                    {status.aheadCount}
                  </span>
                )}
                {status.behindCount > 0 && (
                  <span className="flex items-center" aria-label={`${status.behindCount} behind`}>
                    <ArrowDown className="size-3" />
                    {status.behindCount}
                  </span>
                )}
              </>
            )}
          </span>
        )}
        {fetchApplies(status) && (
          <span
            className={cn(
              "flex items-center gap-1",
              freshness === "stale" ? "text-amber-600 dark:text-amber-400" : "text-muted-foreground",
            )}
          >
            <RefreshCw className="size-3" />
            {status.lastFetchAt !== null ? fetchAgo(status.lastFetchAt, now) : "never fetched"}
          </span>
        )}
        {showCi && (
          <span className={cn("flex items-center gap-1.5", CI_TONE[ciState] ?? "text-muted-foreground")}>
            <span className={cn("size-2 rounded-full", CI_DOT[ciState] ?? "bg-muted-foreground")} aria-hidden />
            CI {ciState}
          </span>
        )}
        {status.inProgressOp && (
          <button
            type="button"
            title={opChipTooltip(status.inProgressOp, status.conflictCount)}
            onClick={run["open-operation"]}
            className="rounded bg-red-500/15 px-1.5 py-0.5 text-[11px] font-semibold text-red-600 hover:bg-red-500/25 dark:text-red-400"
          >
            {status.inProgressOp.toUpperCase()}
            {status.conflictCount > 0 && ` (${status.conflictCount})`}
          </button>
        )}
      </div>
      {cards.length > 0 && (
        <ul className="flex flex-wrap gap-1.5" aria-label="Insights">
          {cards.map((card) => (
            <Card key={card.id} card={card} onAction={card.action ? run[card.action.run] : undefined} />
          ))}
        </ul>
      )}
    </section>
  );
}

function Card({ card, onAction }: { card: InsightCard; onAction?: () => void }) {
  return (
    <li
      aria-label={card.title}
      className={cn(
        "flex items-center gap-2 rounded-md border border-l-[3px] border-border bg-card px-2 py-1",
        BORDER[card.severity],
      )}
      data-severity={card.severity}
    >
      <CardIcon severity={card.severity} />
      <span className="font-semibold">{card.title}</span>
      <span className="text-muted-foreground">{card.description}</span>
      {card.action && onAction && (
        <button
          type="button"
          // The card's title makes the name unique on the page ("Commit" is also the composer's).
          aria-label={`${card.action.label}: ${card.title}`}
          onClick={onAction}
          className="ml-1 rounded border border-border px-1.5 py-px text-[11px] font-medium hover:bg-accent"
        >
          {card.action.label}
        </button>
      )}
    </li>
  );
}
