import type { MouseEvent } from "react";
import { titleStripAction } from "@/components/TitleStrip";
import { TooltipProvider } from "@/components/ui/tooltip";
import { startWindowDrag, toggleWindowMaximize } from "@/lib/ipc";
import { cn } from "@/lib/utils";
import { NotificationBell } from "@/views/notifications/NotificationBell";
import { useRepoTab } from "@/state/repoTab";
import { BranchSwitcherSlot } from "./BranchSwitcherSlot";
import { PushRefusedDialog } from "@/views/branches";
import { CompactChips } from "./ChipText";
import { fetchFreshness, visibleChips, type ChipId } from "./model";
import { StashAndPullSlot } from "./StashAndPullSlot";
import { StateChips } from "./StateChips";
import { SyncButtons } from "./SyncButtons";
import { useNow } from "./useNow";
import { useToolbarOverflow } from "./useToolbarOverflow";
import { useToolbarSync } from "./useToolbarSync";
import { useViewActions, type ToolbarSheet, type ToolbarView } from "./viewActions";
import { ViewButtons } from "./ViewButtons";

export type { ToolbarSheet, ToolbarView } from "./viewActions";

export interface ToolbarProps {
  mainView: ToolbarView;
  onToggleView: (view: Exclude<ToolbarView, "log">) => void;
  /** Opens or closes the tab's command palette. */
  onTogglePalette?: () => void;
  /** The open action sheet, and choosing one (choosing the open one closes it). */
  activeSheet?: ToolbarSheet | null;
  onToggleSheet?: (sheet: ToolbarSheet) => void;
}

/** The strip at the top of a repository tab: where the repository stands, and what to do about it. */
export function Toolbar({ mainView, onToggleView, onTogglePalette, activeSheet = null, onToggleSheet }: ToolbarProps) {
  const { status, protectedBranches } = useRepoTab();
  const sync = useToolbarSync();
  const actions = useViewActions({ mainView, onToggleView, onTogglePalette, activeSheet, onToggleSheet });
  const now = useNow();

  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    const action = titleStripAction(e.button, e.detail, e.target as Element);
    if (action === "drag") startWindowDrag();
    else if (action === "toggle-maximize") toggleWindowMaximize();
  };

  const chips: ChipId[] = status ? visibleChips({ status, protectedBranches, remoteUnreachable: sync.remoteUnreachable }) : [];
  const freshness = fetchFreshness(status?.lastFetchAt, now);
  const { barRef, centreRef, rightRef, hidden, compact, squeeze } = useToolbarOverflow(
    actions.map((a) => a.id),
    // What changes the width of the parts that stay.
    [chips.join(), status?.branch, status?.detachedAt, status?.unborn, status?.conflictCount, freshness, status?.hasRemote].join("|"),
  );

  return (
    <TooltipProvider delayDuration={300}>
      <CompactChips.Provider value={compact}>
        <div
          role="toolbar"
          aria-label="Repository toolbar"
          onMouseDown={onMouseDown}
          ref={barRef}
          className="flex h-10 shrink-0 items-center gap-2 overflow-hidden border-b border-border bg-background px-3"
        >
          <div ref={centreRef} className="flex min-w-0 flex-1 items-center justify-center gap-1.5">
            {status && (
              <StateChips
                chips={chips}
                squeeze={squeeze}
                fetching={sync.fetching}
                onFetch={() => void sync.fetchNow()}
                activeSheet={activeSheet}
                onToggleSheet={onToggleSheet}
              />
            )}
            <div className={cn("flex max-w-64", squeeze ? "min-w-16" : "shrink-0")}>
              <BranchSwitcherSlot />
            </div>
            <SyncButtons status={status} sync={sync} freshness={freshness} now={now} />
          </div>
          <div ref={rightRef} className="flex shrink-0 items-center gap-0.5">
            <NotificationBell />
            <ViewButtons actions={actions} hidden={hidden} />
          </div>
        </div>
      </CompactChips.Provider>
      <StashAndPullSlot
        pending={sync.stashAndPull}
        onConfirm={sync.confirmStashAndPull}
        onCancel={sync.cancelStashAndPull}
      />
      <PushRefusedDialog
        refusal={sync.refusal}
        onPull={sync.pullAfterRefusal}
        onLeasePush={sync.leasePush}
        onCancel={sync.cancelRefusal}
      />
    </TooltipProvider>
  );
}
