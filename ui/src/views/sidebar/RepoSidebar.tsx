// The left column of a repository tab: stacks, branches and remotes, the flows that change
// them, and the legend.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Spinner } from "@/components/ui/spinner";
import { TooltipProvider } from "@/components/ui/tooltip";
import { checkoutBranchTo, createStashAll, openInFinder, openInTerminal } from "@/data/branches";
import { errorMessage, reportError } from "@/lib/errors";
import { useMenuItems } from "@/lib/menu";
import { announceMutation, announceRefresh } from "@/lib/refresh";
import { writeJson } from "@/lib/storage";
import type { BranchRow } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { finishFeature, setUpstream, useCheckout, usePushPullQueue } from "@/views/branches";
import type { BranchRowEnv } from "./BranchTree";
import { BranchesSection } from "./BranchesSection";
import { send, useBus } from "./bus";
import { Legend } from "./parts";
import { RemotesSection } from "./RemotesSection";
import { SidebarDialogs, useSidebarDialog } from "./SidebarDialogs";
import { StacksSection } from "./StacksSection";
import { StashesSection } from "./StashesSection";
import { SubmodulesSection } from "./SubmodulesSection";
import { TagsSection } from "./TagsSection";
import { WorktreesSection } from "./WorktreesSection";
import { stackMembership, toggle } from "./tree";
import { applySidebarEvent, cacheKeys } from "./data";
import { useSidebarData } from "./useSidebarData";

const noop = () => {};

export interface RepoSidebarProps {
  /** Shows a message in the tab's configuration error line; null clears it. */
  onError: (message: string | null) => void;
}

export function RepoSidebar({ onError }: RepoSidebarProps) {
  const tab = useRepoTab();
  const repoPath = tab.repoPath ?? "";
  const { status, layout, updateLayout } = tab;
  const currentBranch = status && !status.detachedAt ? status.branch : null;
  const data = useSidebarData(repoPath, status);
  const { lists, gitflow, stacks } = data;

  const statusRef = useRef(status);
  useEffect(() => {
    statusRef.current = status;
  });

  const { checkout, checkingOut } = useCheckout({
    repoPath,
    statusBranch: () => statusRef.current?.branch ?? null,
    patchStatus: tab.patchStatus,
    updateRows: data.updateBranches,
    setConfigError: onError,
  });
  const queue = usePushPullQueue({ repoPath, currentBranch });

  // ---- dialogs ----
  // The create dialog apart from the others: see SidebarDialogs.
  const [create, setCreate] = useState<{ source: string } | null>(null);
  const { dialog, open: openDialog, close: closeDialog } = useSidebarDialog();
  const [groupClosed, setGroupClosed] = useState<ReadonlySet<string>>(new Set());

  const sourceOfNew = currentBranch ?? "HEAD";
  const membership = useMemo(() => stackMembership(stacks ?? []), [stacks]);

  // ---- flows ----
  const createPr = useCallback(
    async (row: BranchRow) => {
      if (!row.current) {
        const previous = statusRef.current?.branch ?? null;
        try {
          await checkoutBranchTo(repoPath, row.name);
        } catch (error) {
          reportError("Checkout failed", error);
          return;
        }
        tab.patchStatus({ branch: row.name });
        if (previous) send("branch-patch", { branch: previous, current: false });
        send("branch-patch", { branch: row.name, current: true });
        void announceMutation(repoPath);
      }
      send("open-pr-view", { create: true });
    },
    [repoPath, tab],
  );

  const track = useCallback((row: BranchRow, remote: string, remoteBranch: string) => {
    if (row.hasRemote) openDialog({ kind: "changeUpstream", change: { branch: row.name, remote, remoteBranch } });
    else void setUpstream(repoPath, row.name, remote, remoteBranch);
  }, [repoPath, openDialog]);

  const finish = useCallback(
    (row: BranchRow) => {
      if (row.gitflowType === "feature" || row.gitflowType === "bugfix") void finishFeature(repoPath, row.name, row.gitflowType);
      else if (row.gitflowType === "hotfix") openDialog({ kind: "finishHotfix", branch: row.name });
      else if (row.gitflowType === "release") send("menu:release");
    },
    [repoPath, openDialog],
  );

  const env: BranchRowEnv = {
    currentBranch,
    isClean: status?.isClean ?? true,
    protectedBranches: tab.protectedBranches,
    classification: tab.classification,
    prByBranch: tab.prByBranch,
    ciByBranch: tab.ciSummaryByBranch,
    selectedBranch: tab.selectedBranch,
    membership,
    expandedFolders: layout.expandedFolders,
    remotes: lists.remotes,
    gitflow,
    checkingOut,
    pushing: queue.pushing,
    pulling: queue.pulling,
    queued: queue.queued,
    toggleFolder: (key) => updateLayout({ expandedFolders: toggle(layout.expandedFolders, key) }),
    select: tab.setSelectedBranch,
    checkout: (b) => void checkout(b),
    push: queue.enqueuePush,
    pull: queue.enqueuePull,
    createPr: (row) => void createPr(row),
    rename: (row) => openDialog({ kind: "renameBranch", row }),
    createFrom: (b) => setCreate({ source: b }),
    merge: (branch, mode) => send("sidebar:open-merge", { branch, mode }),
    finish,
    track,
    remove: (row) => openDialog({ kind: "deleteBranch", row }),
  };

  // ---- bus events and menu actions ----
  useBus("sidebar:create-branch", (p) => {
    const source = (p as { source?: unknown } | null)?.source;
    setCreate({ source: typeof source === "string" ? source : sourceOfNew });
  });
  // The merge dialog belongs to the Toolbar; it opens on this event with the branch preselected.
  useBus("sidebar:open-merge", (p) => {
    const { branch, mode } = (p ?? {}) as { branch?: unknown; mode?: unknown };
    if (typeof branch === "string" && (mode === "merge" || mode === "rebase")) send("open-merge-dialog", { mode, branch });
  });
  useBus(
    "menu-merge-branch",
    () => currentBranch && send("sidebar:open-merge", { branch: currentBranch, mode: "merge" }),
    tab.active,
  );
  useBus(
    "menu-rebase-branch",
    () => currentBranch && send("sidebar:open-merge", { branch: currentBranch, mode: "rebase" }),
    tab.active,
  );
  useBus("menu-stash-apply", () => lists.stashes[0] && send("sidebar:stash-apply", { stashRef: lists.stashes[0].ref }), tab.active);
  useBus("menu-stash-drop", () => lists.stashes[0] && send("sidebar:stash-drop", { stash: lists.stashes[0] }), tab.active);

  const stash = useCallback(async () => {
    try {
      const result = await createStashAll(repoPath);
      if (result && typeof result === "object" && "ref" in result) send("stash-created", result);
      void announceRefresh(repoPath, "mutation", ["status", "stashes", "log"]);
      updateLayout({ stashesOpen: true });
    } catch (error) {
      onError(errorMessage(error));
    }
  }, [repoPath, onError, updateLayout]);

  useMenuItems(
    useMemo(
      () => ({
        "new-branch": () => send("sidebar:create-branch", { source: sourceOfNew }),
        stash: () => void stash(),
        "open-terminal": () => void openInTerminal(repoPath).catch(noop),
        "open-finder": () => void openInFinder(repoPath).catch(noop),
      }),
      [sourceOfNew, stash, repoPath],
    ),
    tab.active,
  );

  const loadingEmpty = data.branchesLoading && lists.branches.length === 0;
  const unbornBranch =
    status?.unborn && !lists.branches.some((row) => row.name === status.branch) ? status.branch : null;

  return (
    <TooltipProvider delayDuration={400}>
      <nav aria-label="Repository sidebar" className="flex h-full min-h-0 flex-col border-r border-border bg-muted/20 text-foreground">
        {loadingEmpty ? (
          <div className="flex flex-1 items-center justify-center">
            <Spinner className="size-5" label="Loading branches" />
          </div>
        ) : (
          <div className="min-h-0 flex-1 overflow-y-auto py-1">
            {stacks !== null && (
              <StacksSection
                stacks={stacks}
                open={layout.stacksOpen}
                onToggle={() => updateLayout({ stacksOpen: !layout.stacksOpen })}
                expanded={layout.expandedStacks}
                onToggleStack={(name) => updateLayout({ expandedStacks: toggle(layout.expandedStacks, name) })}
                rows={lists.branches}
                env={env}
                onAdd={(stack) => openDialog({ kind: "addToStack", stack })}
              />
            )}
            <div className="h-1" />
            <BranchesSection
              branches={lists.branches}
              gitflow={gitflow}
              open={layout.branchesOpen}
              onToggle={() => updateLayout({ branchesOpen: !layout.branchesOpen })}
              groupClosed={groupClosed}
              onToggleGroup={(type) => setGroupClosed((s) => new Set(toggle([...s], type)))}
              unbornBranch={unbornBranch}
              classificationLoading={tab.classificationLoading}
              analyze={() => tab.fetchClassification({ refreshRemote: true, force: true })}
              sourceOfNew={sourceOfNew}
              create={(source) => setCreate({ source })}
              env={env}
            />
            <div className="h-1" />
            <RemotesSection
              remotes={lists.remotes}
              open={layout.remotesOpen}
              onToggle={() => updateLayout({ remotesOpen: !layout.remotesOpen })}
              expandedRemotes={layout.expandedRemotes}
              onToggleRemote={(key) => updateLayout({ expandedRemotes: toggle(layout.expandedRemotes, key) })}
              expandedFolders={layout.expandedFolders}
              toggleFolder={env.toggleFolder}
              selectedBranch={tab.selectedBranch}
              checkingOut={checkingOut}
              currentBranch={currentBranch}
              select={tab.setSelectedBranch}
              checkout={env.checkout}
              pullRemote={(remote, remoteBranch) => void queue.pullRemote(remote, remoteBranch)}
              openDialog={openDialog}
            />
            <div className="h-1" />
            <TagsSection
              repoPath={repoPath}
              tags={lists.tags}
              open={layout.tagsOpen}
              onToggle={() => updateLayout({ tagsOpen: !layout.tagsOpen })}
              selectedBranch={tab.selectedBranch}
              select={tab.setSelectedBranch}
              apply={(e) =>
                data.setLists((l) => {
                  const next = applySidebarEvent(l, e, data.trackers);
                  writeJson(cacheKeys(repoPath).tags, next.tags);
                  return next;
                })
              }
              reloadBranches={data.reloadBranches}
            />
            <div className="h-1" />
            <StashesSection
              repoPath={repoPath}
              stashes={lists.stashes}
              open={layout.stashesOpen}
              onToggle={() => updateLayout({ stashesOpen: !layout.stashesOpen })}
              selectedCommitHash={tab.selectedCommitHash}
              selectCommit={tab.setSelectedCommitHash}
              onError={onError}
            />
            <div className="h-1" />
            <WorktreesSection
              repoPath={repoPath}
              worktrees={data.worktrees}
              open={layout.worktreesOpen}
              onToggle={() => updateLayout({ worktreesOpen: !layout.worktreesOpen })}
              branches={lists.branches}
              remotes={lists.remotes}
              currentBranch={currentBranch}
              onError={onError}
              reloadWorkspace={data.reloadWorkspace}
            />
            <div className="h-1" />
            <SubmodulesSection
              repoPath={repoPath}
              submodules={data.submodules}
              open={layout.submodulesOpen}
              onToggle={() => updateLayout({ submodulesOpen: !layout.submodulesOpen })}
              onError={onError}
              reloadWorkspace={data.reloadWorkspace}
            />
          </div>
        )}
        {repoPath && <Legend />}
      </nav>

      <SidebarDialogs
        repoPath={repoPath}
        dialog={dialog}
        close={closeDialog}
        create={create}
        closeCreate={() => setCreate(null)}
        sourceOfNew={sourceOfNew}
        branches={lists.branches}
        gitflow={gitflow}
        queue={queue}
        reloadBranches={data.reloadBranches}
        reloadStacks={data.reloadStacks}
        onError={onError}
      />
    </TooltipProvider>
  );
}
