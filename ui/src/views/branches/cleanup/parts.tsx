// Small pieces of the clean-up view: the scan's progress, the summary badges, the collapsible
// sections and the branch rows.

import { ChevronDown, ChevronRight, GitBranch } from "lucide-react";
import type { ReactNode } from "react";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import type { PendingScan } from "./rules";

const LEVEL_TONE: Record<string, string> = {
  safe: "text-green-700 dark:text-green-400",
  caution: "text-amber-600 dark:text-amber-400",
  unsafe: "text-red-600 dark:text-red-400",
  protected: "text-blue-600 dark:text-blue-400",
};

/** The branches being assessed, each verdict filled in as it arrives. */
export function ScanProgress({ scan, compact = false }: { scan: PendingScan | null; compact?: boolean }) {
  return (
    <div className={cn("space-y-2", !compact && "p-3")} aria-label="Scan progress">
      <div className="flex items-center gap-2 text-muted-foreground">
        <Spinner />
        <span>Scanning branches...</span>
        {scan && scan.total > 0 && (
          <span className="ml-auto tabular-nums">
            {scan.done} / {scan.total}
          </span>
        )}
      </div>
      {scan && !compact && (
        <ul className="space-y-0.5">
          {scan.branches.map((b) => (
            <li key={b} className="flex items-center gap-2 rounded px-1.5 py-0.5">
              <GitBranch className="size-3.5 text-muted-foreground" />
              <span className="min-w-0 flex-1 truncate">{b}</span>
              <span className={cn("text-[11px]", LEVEL_TONE[scan.verdicts[b] ?? ""] ?? "text-muted-foreground")}>
                {scan.verdicts[b] ?? "checking…"}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function SummaryBadge({ tone, children }: { tone: "blue" | "muted" | "green" | "amber"; children: ReactNode }) {
  const tones = {
    blue: "bg-blue-500/10 text-blue-600 dark:text-blue-400",
    muted: "bg-muted text-muted-foreground",
    green: "bg-green-600/10 text-green-700 dark:text-green-400",
    amber: "bg-amber-500/10 text-amber-700 dark:text-amber-400",
  };
  return <span className={cn("rounded-full px-2 py-0.5 text-[11px] font-medium", tones[tone])}>{children}</span>;
}

export function Section({ title, count, open, onToggle, children }: { title: string; count: number; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <section aria-label={title} className="space-y-1.5">
      <button type="button" onClick={onToggle} aria-expanded={open} className="flex w-full items-center gap-1 font-semibold">
        {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
        {title} <span className="text-muted-foreground">({count})</span>
      </button>
      {open && <div className="space-y-1 pl-4">{children}</div>}
    </section>
  );
}

export function Row({ children, onClick, selected }: { children: ReactNode; onClick?: () => void; selected?: boolean }) {
  return (
    <div
      role={onClick ? "button" : undefined}
      onClick={onClick}
      className={cn("flex items-center gap-2 rounded px-1.5 py-1", onClick && "hover:bg-accent", selected && "bg-accent/60")}
    >
      {children}
    </div>
  );
}

export function Tag({ children }: { children: ReactNode }) {
  return <span className="shrink-0 rounded bg-muted px-1.5 py-px text-[10px] text-muted-foreground">{children}</span>;
}

export function IconAction({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className="inline-flex size-6 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent"
    >
      {children}
    </button>
  );
}
