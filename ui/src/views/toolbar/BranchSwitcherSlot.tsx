import { GitBranch } from "lucide-react";
import { useRepoTab } from "@/state/repoTab";

/** Where the branch switcher goes: the current branch, or the detached commit. */
export function BranchSwitcherSlot() {
  const { status } = useRepoTab();
  if (!status) return null;
  return (
    <span className="flex min-w-0 items-center gap-1.5 px-1 text-[12px]">
      <GitBranch className="size-3.5 shrink-0 text-muted-foreground" />
      {status.detachedAt ? (
        <span className="truncate font-mono text-amber-600 dark:text-amber-400">HEAD ({status.detachedAt.slice(0, 7)})</span>
      ) : (
        <span className="truncate font-medium">{status.branch}</span>
      )}
    </span>
  );
}
