// The repository tab's Stacks view: the intro or the list of stacks, one open stack, and the
// preview of its sync. The state and actions live in useStackView; each screen is its own part.

import { X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { useRepoTab } from "@/state/repoTab";
import { MergeDialog } from "@/views/operations";
import { StackCreateDialog } from "./StackCreateDialog";
import { StackDetail } from "./StackDetail";
import { StackError, StackHeader } from "./StackHeader";
import { StackIntro } from "./StackIntro";
import { StackList } from "./StackList";
import { SyncPreview } from "./SyncPreview";
import { useStackView } from "./useStackView";

/** The repository tab's Stacks view. */
export interface StackViewProps {
  repoPath: string;
  onClose: () => void;
}

export function StackView({ repoPath, onClose }: StackViewProps) {
  const view = useStackView(repoPath);
  const tab = useRepoTab();
  const currentBranch = tab.status?.branch ?? null;
  const { screen, open, preview, error } = view;

  const errorBox = <StackError error={error} onDismiss={() => view.setError(null)} />;

  const closeButton = (
    <Button variant="ghost" size="icon-sm" aria-label="Close" onClick={onClose}>
      <X className="size-4" />
    </Button>
  );

  const createDialog = (
    <StackCreateDialog
      open={view.createOpen}
      onOpenChange={view.setCreateOpen}
      repoPath={repoPath}
      protectedBranches={tab.protectedBranches}
      currentBranch={currentBranch}
      defaultBranch={tab.defaultBranch}
      error={error}
      onError={view.setError}
      onCreated={() => void view.loadList()}
    />
  );

  if (screen === "intro" || screen === "list") {
    return (
      <div className="flex h-full flex-col">
        <StackHeader title="Stacks" onRefresh={() => void view.loadList()} refreshing={view.listLoading} close={closeButton} />
        {screen === "intro" ? (
          <StackIntro errorBox={errorBox} onCreate={() => view.setCreateOpen(true)} />
        ) : (
          <StackList
            stacks={view.stacks}
            loading={view.listLoading}
            errorBox={errorBox}
            onOpen={view.openStack}
            onCreate={() => view.setCreateOpen(true)}
          />
        )}
        {createDialog}
      </div>
    );
  }

  if (screen === "sync-preview" && preview) {
    return (
      <div className="flex h-full flex-col">
        <StackHeader title="Sync Preview" onBack={() => view.setScreen("detail")} close={closeButton} />
        <SyncPreview
          preview={preview}
          syncing={view.syncing}
          errorBox={errorBox}
          onCancel={() => view.setScreen("detail")}
          onSync={() => void view.runSync()}
        />
      </div>
    );
  }

  return (
    <div className="flex h-full flex-col">
      <StackHeader
        title={open ?? ""}
        icon
        onBack={view.backToList}
        onRefresh={() => open && void view.loadStatus(open, true)}
        refreshing={view.statusLoading}
        close={closeButton}
      />
      <StackDetail view={view} currentBranch={currentBranch} errorBox={errorBox} />
      <MergeDialog
        open={view.rebaseOnto !== null}
        onOpenChange={(o) => !o && view.setRebaseOnto(null)}
        mode="rebase"
        sourceBranch={view.rebaseOnto}
        onComplete={view.rebaseDone}
      />
    </div>
  );
}
