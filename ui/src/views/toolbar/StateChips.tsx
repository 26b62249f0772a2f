import {
  AlertTriangle,
  ArrowDown,
  ArrowUp,
  Check,
  CloudOff,
  GitFork,
  GitMerge,
  Pencil,
  Shield,
  ShieldAlert,
  Unlink,
} from "lucide-react";
import type { ReactNode } from "react";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { ChipText } from "./ChipText";
import { opChipLabel, opChipTooltip, openOperation, plural, type ChipId } from "./model";
import { CHIP, LfsChip, LfsMissingChip, LfsSetupChip, ShallowChip } from "./Popovers";
import type { ToolbarSheet } from "./viewActions";

const noop = () => {};

/** The chips that say where the repository stands, in the order `visibleChips` gives them. */
export function StateChips({
  chips,
  squeeze,
  fetching,
  onFetch,
  activeSheet,
  onToggleSheet,
}: {
  chips: readonly ChipId[];
  /** The toolbar is too narrow: the chips may clip rather than push the buttons out. */
  squeeze: boolean;
  fetching: boolean;
  onFetch: () => void;
  activeSheet: ToolbarSheet | null;
  onToggleSheet?: (sheet: ToolbarSheet) => void;
}) {
  return (
    <div className={cn("flex items-center gap-1", squeeze ? "min-w-0 overflow-hidden" : "shrink-0")} aria-label="Repository state">
      {chips.map((chip) => (
        <StateChip
          key={chip}
          id={chip}
          fetching={fetching}
          onFetch={onFetch}
          onOpenLfsDetails={
            onToggleSheet &&
            (() => {
              // "View details" opens the panel; it never closes one already open.
              if (activeSheet !== "lfsinfo") onToggleSheet("lfsinfo");
            })
          }
        />
      ))}
    </div>
  );
}

function ChipTip({ tip, children }: { tip: ReactNode; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent side="bottom" className="max-w-72">
        {tip}
      </TooltipContent>
    </Tooltip>
  );
}

const TONE = {
  muted: "border-border bg-muted/40 text-muted-foreground",
  green: "border-emerald-500/30 bg-emerald-500/10 text-emerald-600 dark:text-emerald-400",
  amber: "border-amber-500/40 bg-amber-500/10 text-amber-600 dark:text-amber-400",
  red: "border-red-500/40 bg-red-500/10 text-red-600 dark:text-red-400",
  blue: "border-sky-500/30 bg-sky-500/10 text-sky-600 dark:text-sky-400",
  violet: "border-violet-500/30 bg-violet-500/10 text-violet-600 dark:text-violet-400",
} as const;

function Chip({ tone, icon, children, label }: { tone: keyof typeof TONE; icon?: ReactNode; children?: ReactNode; label?: string }) {
  return (
    <span tabIndex={0} data-no-drag aria-label={label} className={cn(CHIP, TONE[tone])}>
      {icon}
      {children}
    </span>
  );
}

export function StateChip({
  id,
  fetching,
  onFetch,
  onOpenLfsDetails,
}: {
  id: ChipId;
  fetching: boolean;
  onFetch: () => void;
  onOpenLfsDetails?: () => void;
}) {
  const { status } = useRepoTab();
  if (!status) return null;
  switch (id) {
    case "clean":
      return (
        <ChipTip tip="Working tree clean">
          <Chip tone="green" icon={<Check className="size-3" />} label="Working tree clean" />
        </ChipTip>
      );
    case "dirty":
      return (
        <ChipTip tip="Uncommitted changes">
          <Chip tone="amber" icon={<Pencil className="size-3" />} label="Uncommitted changes" />
        </ChipTip>
      );
    case "protected":
      return (
        <ChipTip tip="Protected branch">
          <Chip tone="blue" icon={<Shield className="size-3" />} label="Protected branch" />
        </ChipTip>
      );
    case "worktree":
      return (
        <ChipTip tip="Linked worktree">
          <Chip tone="violet" icon={<GitFork className="size-3" />}>
            <ChipText>Linked worktree</ChipText>
          </Chip>
        </ChipTip>
      );
    case "shallow":
      return <ShallowChip />;
    case "lfs":
      return <LfsChip onOpenDetails={onOpenLfsDetails} />;
    case "lfs-setup":
      return <LfsSetupChip />;
    case "lfs-missing":
      return <LfsMissingChip />;
    case "ahead":
      return (
        <ChipTip tip={`${status.aheadCount} ahead`}>
          <Chip tone="muted" icon={<ArrowUp className="size-3" />} label={`${status.aheadCount} ahead`}>
            {status.aheadCount}
          </Chip>
        </ChipTip>
      );
    case "behind":
      return (
        <ChipTip tip={`${status.behindCount} behind`}>
          <Chip tone="muted" icon={<ArrowDown className="size-3" />} label={`${status.behindCount} behind`}>
            {status.behindCount}
          </Chip>
        </ChipTip>
      );
    case "unreachable":
      return (
        <ChipTip tip="Last fetch failed — remote may be offline or unreachable. Click to retry.">
          <button type="button" className={cn(CHIP, TONE.red)} onClick={onFetch} disabled={fetching}>
            <CloudOff className="size-3" />
            <ChipText>Remote unreachable</ChipText>
          </button>
        </ChipTip>
      );
    case "no-upstream":
      return (
        <ChipTip tip="This branch has no remote tracking branch. Push will fail until upstream is set.">
          <Chip tone="amber" icon={<Unlink className="size-3" />}>
            <ChipText>No upstream</ChipText>
          </Chip>
        </ChipTip>
      );
    case "dirty-protected":
      return (
        <ChipTip tip="You have uncommitted changes on a protected branch. Consider working on a feature branch instead.">
          <Chip tone="red" icon={<ShieldAlert className="size-3" />}>
            <ChipText>Dirty protected branch</ChipText>
          </Chip>
        </ChipTip>
      );
    case "detached":
      return (
        <ChipTip tip="You are not on a branch. Commits made here may be lost unless you create a branch.">
          <Chip tone="amber" icon={<AlertTriangle className="size-3" />}>
            <ChipText>Detached HEAD</ChipText>
          </Chip>
        </ChipTip>
      );
    case "operation": {
      const op = status.inProgressOp as string;
      const bubble = status.conflictCount > 0 && op !== "bisect";
      return (
        <ChipTip tip={opChipTooltip(op, status.conflictCount)}>
          <button
            type="button"
            className={cn(CHIP, TONE.red, "font-semibold")}
            onClick={() => void openOperation().catch(noop)}
          >
            <GitMerge className="size-3" />
            {opChipLabel(op)}
            {bubble && (
              <span
                className="ml-0.5 rounded-full bg-red-600 px-1.5 py-px text-[10px] text-white"
                aria-label={plural(status.conflictCount, "conflict")}
              >
                {status.conflictCount}
              </span>
            )}
          </button>
        </ChipTip>
      );
    }
  }
}
