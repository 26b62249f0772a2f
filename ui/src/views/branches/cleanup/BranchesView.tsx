import { Check, Scissors } from "lucide-react";
import type { Ref } from "react";
import { Button } from "@/components/ui/button";
import { FetchToLook } from "../FetchToLook";
import { FeatureIntro } from "../radar/FeatureIntro";
import { KeptSection, SafeSection, UnsafeSection } from "./BranchLists";
import { DeleteDialog } from "./DeleteDialog";
import { ScanProgress, SummaryBadge } from "./parts";
import { allSafeNames, cleanupCounts, differingCopies, keptNotPromoted, remoteCopies } from "./rules";
import { useBranchCleanup } from "./useBranchCleanup";

export interface BranchesViewHandle {
  refresh: () => void;
  loading: boolean;
  showInfo: () => void;
}

export interface BranchesViewProps {
  ref?: Ref<BranchesViewHandle>;
  onBusyChange?: (busy: boolean) => void;
}

/** Local branches classified for clean-up, and the deletion of the chosen ones. */
export function BranchesView({ ref, onBusyChange }: BranchesViewProps) {
  const v = useBranchCleanup(ref, onBusyChange);
  const { repoPath, classification, selected, promoted } = v;

  if (!repoPath) return <p className="p-4 text-[12px] text-muted-foreground">Open a repository to get started.</p>;

  if (v.intro) {
    return (
      <FeatureIntro
        icon={<Scissors className="size-6" />}
        title="Branch Pruning"
        lead="Safely identify and remove local branches that have been merged or are no longer needed."
        features={[
          "Detects branches merged via regular merge or squash-merge",
          "Finds stale branches with no unpushed work",
          "Protects important branches — never deletes unsafely",
        ]}
        action={{
          label: "Scan Branches",
          title: "Analyze branches for safe deletion",
          onClick: () => v.startScan(repoPath),
        }}
        skip={{
          checked: v.skip,
          onChange: (on) => v.chooseSkip(repoPath, on),
        }}
      />
    );
  }

  if (!classification) {
    return v.classificationLoading ? <ScanProgress scan={v.shownScan} /> : null;
  }

  const c = classification;
  const counts = cleanupCounts(c, promoted);
  const kept = keptNotPromoted(c, promoted);
  const promotedEntries = c.kept.filter((k) => promoted.has(k.name));
  const safeNames = allSafeNames(c, promoted);
  const selectedSafe = safeNames.filter((n) => selected.has(n));
  const copies = remoteCopies(c, selectedSafe);
  const differing = differingCopies(c, selectedSafe);

  return (
    <div className="flex h-full min-h-0 flex-col text-[12px]" data-testid="branches-view">
      <div className="min-h-0 flex-1 space-y-3 overflow-auto p-3">
        {v.shownScan && <ScanProgress scan={v.shownScan} compact />}
        <div className="flex flex-wrap gap-1.5">
          {counts.protected > 0 && <SummaryBadge tone="blue">{counts.protected} protected</SummaryBadge>}
          {counts.kept > 0 && <SummaryBadge tone="muted">{counts.kept} kept</SummaryBadge>}
          <SummaryBadge tone="green">{counts.safe} safe to delete</SummaryBadge>
          {counts.unsafe > 0 && <SummaryBadge tone="amber">{counts.unsafe} unsafe</SummaryBadge>}
        </div>
        {v.error && (
          <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-2.5 py-2 text-destructive">
            {v.error}
          </div>
        )}
        {v.keptCopy !== null && <FetchToLook repoPath={repoPath} failure={v.keptCopy} />}
        {v.success && (
          <div role="status" className="flex items-center gap-1.5 rounded-md border border-green-600/40 bg-green-600/10 px-2.5 py-2 text-green-700 dark:text-green-400">
            <Check className="size-3.5" />
            {v.success}
          </div>
        )}

        <KeptSection c={c} kept={kept} count={counts.protected + kept.length} open={v.keptOpen} onToggle={() => v.setKeptOpen((o) => !o)} setPromoted={v.setPromoted} />

        <SafeSection
          c={c}
          safeCount={counts.safe}
          safeNames={safeNames}
          promotedEntries={promotedEntries}
          selected={selected}
          setSelected={v.setSelected}
          setPromoted={v.setPromoted}
        />

        {counts.unsafe > 0 && <UnsafeSection c={c} count={counts.unsafe} open={v.unsafeOpen} onToggle={() => v.setUnsafeOpen((o) => !o)} />}
      </div>

      {counts.safe > 0 && (
        <footer className="flex shrink-0 items-center gap-2 border-t border-border px-3 py-2">
          <span className="flex-1 text-muted-foreground">
            {selectedSafe.length} of {counts.safe} selected
          </span>
          <Button
            size="sm"
            variant="outline"
            title="Delete all branches marked safe"
            onClick={() => {
              v.setSelected(new Set(safeNames));
              v.setConfirming(true);
            }}
          >
            Prune All Safe
          </Button>
          <Button size="sm" variant="destructive" title="Delete selected branches" disabled={selectedSafe.length === 0} onClick={() => v.setConfirming(true)}>
            Prune Selected ({selectedSafe.length})
          </Button>
        </footer>
      )}

      <DeleteDialog
        open={v.confirming}
        onOpenChange={v.openConfirm}
        names={selectedSafe}
        copies={copies}
        differing={differing}
        remote={v.remote}
        alsoRemote={v.alsoRemote}
        onAlsoRemote={v.setAlsoRemote}
        deleting={v.deleting}
        onDelete={() => void v.runDelete(repoPath, selectedSafe, copies)}
      />
    </div>
  );
}
