// The left column of a repository tab: stacks, branches and remotes, the flows that change
// them, and the legend.

import {
  ChevronDown,
  ChevronRight,
  Cloud,
  GitBranch,
  GitBranchPlus,
  GitPullRequest,
  Layers,
  Plus,
  ShieldCheck,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { TooltipProvider } from "@/components/ui/tooltip";
import { checkoutBranchTo, createStashAll, openInFinder, openInTerminal } from "@/data/branches";
import { errorMessage, reportError } from "@/lib/errors";
import { emit, listen, type EventName, type Unlisten } from "@/lib/ipc";
import { useMenuItems } from "@/lib/menu";
import { announceMutation, announceRefresh } from "@/lib/refresh";
import { shortcutHint } from "@/lib/shortcuts";
import { writeJson } from "@/lib/storage";
import type { BranchRow, StackRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import {
  AddBranchToStackDialog,
  ChangeUpstreamDialog,
  CreateBranchDialog,
  DeleteBranchDialog,
  DeleteRemoteBranchDialog,
  finishFeature,
  FinishHotfixDialog,
  PushRefusedDialog,
  RenameBranchDialog,
  setUpstream,
  StashAndPullDialog,
  useCheckout,
  usePushPullQueue,
  type UpstreamChange,
} from "@/views/branches";
import { BranchTree, RightMarks, UnbornBranchRow, type BranchRowEnv } from "./BranchTree";
import { prOf } from "./marks";
import { IconButton, Legend, SectionHeader } from "./parts";
import { RemoteDialog, RemoveRemoteDialog, type RemoteDialogMode } from "./RemoteDialogs";
import { StashesSection } from "./StashesSection";
import { SubmodulesSection } from "./SubmodulesSection";
import { TagsSection } from "./TagsSection";
import { WorktreesSection } from "./WorktreesSection";
import { branchTree, gitflowGroups, remoteTree, stackMembership, stripRemote, type TreeNode } from "./tree";
import { applySidebarEvent, cacheKeys } from "./data";
import { useSidebarData } from "./useSidebarData";

const noop = () => {};

function send<E extends EventName>(event: E, payload?: unknown): void {
  (emit as (e: EventName, p?: unknown) => Promise<void>)(event, payload).catch(noop);
}

/** Listens to a bus event for the component's life; the handler of the latest render acts. */
function useBus(event: EventName, handler: (payload: unknown) => void, enabled = true): void {
  const ref = useRef(handler);
  useEffect(() => {
    ref.current = handler;
  });
  useEffect(() => {
    if (!enabled) return;
    let ended = false;
    let unlisten: Unlisten | null = null;
    listen(event, (m) => !ended && ref.current(m.payload)).then(
      (u) => (ended ? u() : (unlisten = u)),
      noop,
    );
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [event, enabled]);
}

const toggle = (list: readonly string[], key: string) => (list.includes(key) ? list.filter((k) => k !== key) : [...list, key]);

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
  const [create, setCreate] = useState<{ source: string } | null>(null);
  const [deleting, setDeleting] = useState<BranchRow | null>(null);
  const [renaming, setRenaming] = useState<BranchRow | null>(null);
  const [deletingRemote, setDeletingRemote] = useState<{ remote: string; branch: string } | null>(null);
  const [upstreamChange, setUpstreamChange] = useState<UpstreamChange | null>(null);
  const [hotfix, setHotfix] = useState<string | null>(null);
  const [stackAdd, setStackAdd] = useState<StackRow | null>(null);
  const [remoteDialog, setRemoteDialog] = useState<RemoteDialogMode | null>(null);
  const [removingRemote, setRemovingRemote] = useState<string | null>(null);
  const [groupClosed, setGroupClosed] = useState<ReadonlySet<string>>(new Set());

  const sourceOfNew = currentBranch ?? "HEAD";
  const membership = useMemo(() => stackMembership(stacks ?? []), [stacks]);
  // Trees are rebuilt only when the rows change, not on every mark or hover.
  const groups = useMemo(
    () =>
      gitflow
        ? gitflowGroups(lists.branches, gitflow).map((group) => ({ ...group, tree: branchTree(group.rows, group.prefix) }))
        : null,
    [lists.branches, gitflow],
  );
  const plainTree = useMemo(() => (gitflow ? [] : branchTree(lists.branches)), [lists.branches, gitflow]);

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
    if (row.hasRemote) setUpstreamChange({ branch: row.name, remote, remoteBranch });
    else void setUpstream(repoPath, row.name, remote, remoteBranch);
  }, [repoPath]);

  const finish = useCallback(
    (row: BranchRow) => {
      if (row.gitflowType === "feature" || row.gitflowType === "bugfix") void finishFeature(repoPath, row.name, row.gitflowType);
      else if (row.gitflowType === "hotfix") setHotfix(row.name);
      else if (row.gitflowType === "release") send("menu:release");
    },
    [repoPath],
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
    rename: setRenaming,
    createFrom: (b) => setCreate({ source: b }),
    merge: (branch, mode) => send("sidebar:open-merge", { branch, mode }),
    finish,
    track,
    remove: setDeleting,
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
                onAdd={setStackAdd}
              />
            )}
            <div className="h-1" />
            <SectionHeader
              label="Branches"
              icon={<GitBranch />}
              open={layout.branchesOpen}
              onToggle={() => updateLayout({ branchesOpen: !layout.branchesOpen })}
              actions={
                <>
                  <IconButton
                    label="Analyze branch safety"
                    onClick={() => tab.fetchClassification({ refreshRemote: true, force: true })}
                  >
                    {tab.classificationLoading ? <Spinner /> : <ShieldCheck />}
                  </IconButton>
                  <IconButton label="Create branch" hint={shortcutHint("⌘⇧N")} onClick={() => setCreate({ source: sourceOfNew })}>
                    <GitBranchPlus />
                  </IconButton>
                </>
              }
            />
            {layout.branchesOpen && (
              <div role="tree" aria-label="Branches">
                {unbornBranch !== null && <UnbornBranchRow branch={unbornBranch} />}
                {gitflow && groups ? (
                  groups.map((group) => {
                    const open = !groupClosed.has(group.type);
                    const source =
                      group.type === "hotfix" ? gitflow.productionBranch || "develop" : gitflow.developBranch || "develop";
                    return (
                      <div key={group.type}>
                        <div className="group flex h-6 items-center gap-1 pr-2 text-[12px] hover:bg-accent/50" style={{ paddingLeft: 8 }}>
                          <button
                            type="button"
                            aria-expanded={open}
                            onClick={() => setGroupClosed((s) => new Set(toggle([...s], group.type)))}
                            className="flex min-w-0 flex-1 items-center gap-1 text-left font-medium [&_svg]:size-3.5"
                          >
                            {open ? <ChevronDown /> : <ChevronRight />}
                            {group.label}
                            <span className="ml-1 text-[11px] font-normal text-muted-foreground">{group.rows.length}</span>
                          </button>
                          {group.type !== "other" && (
                            <IconButton label={`New ${group.type} branch`} onClick={() => setCreate({ source })}>
                              <Plus />
                            </IconButton>
                          )}
                        </div>
                        {open && <BranchTree nodes={group.tree} env={env} />}
                      </div>
                    );
                  })
                ) : (
                  <BranchTree nodes={plainTree} env={env} />
                )}
              </div>
            )}
            <div className="h-1" />
            <SectionHeader
              label="Remotes"
              icon={<Cloud />}
              open={layout.remotesOpen}
              onToggle={() => updateLayout({ remotesOpen: !layout.remotesOpen })}
              actions={
                <IconButton label="Add remote" onClick={() => setRemoteDialog({ mode: "add" })}>
                  <Plus />
                </IconButton>
              }
            />
            {layout.remotesOpen && (
              <div role="tree" aria-label="Remotes">
                {lists.remotes.map((remote) => {
                  const key = remote.name;
                  const open = layout.expandedRemotes.includes(key);
                  return (
                    <div key={key}>
                      <ContextMenu>
                        <ContextMenuTrigger asChild>
                          <div
                            role="treeitem"
                            aria-expanded={open}
                            aria-label={remote.name}
                            tabIndex={0}
                            onClick={() => updateLayout({ expandedRemotes: toggle(layout.expandedRemotes, key) })}
                            className="flex h-6 cursor-default items-center gap-1 pr-2 text-[12px] hover:bg-accent/60 [&_svg]:size-3.5"
                            style={{ paddingLeft: 12 }}
                          >
                            {open ? <ChevronDown /> : <ChevronRight />}
                            <Cloud className="text-muted-foreground" />
                            <span className="truncate">{remote.name}</span>
                          </div>
                        </ContextMenuTrigger>
                        <ContextMenuContent>
                          <ContextMenuItem onSelect={() => setRemoteDialog({ mode: "rename", name: remote.name })}>Rename Remote</ContextMenuItem>
                          <ContextMenuItem onSelect={() => setRemoteDialog({ mode: "edit", name: remote.name })}>Edit URL</ContextMenuItem>
                          <ContextMenuSeparator />
                          <ContextMenuItem destructive onSelect={() => setRemovingRemote(remote.name)}>
                            Remove Remote
                          </ContextMenuItem>
                        </ContextMenuContent>
                      </ContextMenu>
                      {open && (
                        <RemoteTree
                          remote={remote.name}
                          nodes={remoteTree(remote.name, remote.branches)}
                          depth={1}
                          expandedFolders={layout.expandedFolders}
                          toggleFolder={env.toggleFolder}
                          selectedBranch={tab.selectedBranch}
                          checkingOut={checkingOut}
                          currentBranch={currentBranch}
                          select={tab.setSelectedBranch}
                          checkout={env.checkout}
                          pull={(remoteBranch) => void queue.pullRemote(remote.name, remoteBranch)}
                          remove={(branch) => setDeletingRemote({ remote: remote.name, branch })}
                        />
                      )}
                    </div>
                  );
                })}
              </div>
            )}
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

      <CreateBranchDialog
        open={create !== null}
        onOpenChange={(open) => !open && setCreate(null)}
        repoPath={repoPath}
        source={create?.source ?? sourceOfNew}
        branches={lists.branches}
        gitflow={gitflow}
        onCreated={data.reloadBranches}
      />
      <DeleteBranchDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        repoPath={repoPath}
        branch={deleting?.name ?? ""}
        row={deleting}
        onDeleted={data.reloadBranches}
      />
      <RenameBranchDialog
        open={renaming !== null}
        onOpenChange={(open) => !open && setRenaming(null)}
        repoPath={repoPath}
        branch={renaming?.name ?? ""}
        row={renaming}
        onRenamed={data.reloadBranches}
      />
      <DeleteRemoteBranchDialog
        open={deletingRemote !== null}
        onOpenChange={(open) => !open && setDeletingRemote(null)}
        repoPath={repoPath}
        remote={deletingRemote?.remote ?? ""}
        branch={deletingRemote?.branch ?? ""}
        branches={lists.branches}
        onDeleted={data.reloadBranches}
      />
      <ChangeUpstreamDialog
        change={upstreamChange}
        onCancel={() => setUpstreamChange(null)}
        onConfirm={(c) => {
          setUpstreamChange(null);
          void setUpstream(repoPath, c.branch, c.remote, c.remoteBranch);
        }}
      />
      <FinishHotfixDialog repoPath={repoPath} branch={hotfix} hotfixPrefix={gitflow?.prefixes.hotfix} onClose={() => setHotfix(null)} />
      <AddBranchToStackDialog
        open={stackAdd !== null}
        onOpenChange={(open) => !open && setStackAdd(null)}
        repoPath={repoPath}
        stack={stackAdd}
        branches={lists.branches}
        onAdded={() => {
          setStackAdd(null);
          void data.reloadStacks();
          data.reloadBranches();
          void announceRefresh(repoPath, "mutation", ["stacks", "sidebar-core"]);
        }}
      />
      <StashAndPullDialog
        open={queue.stashPull !== null}
        branch={queue.stashPull?.branch ?? null}
        onConfirm={queue.confirmStashPull}
        onCancel={queue.cancelStashPull}
      />
      <PushRefusedDialog
        refusal={queue.pushRefusal}
        onPull={queue.pullAfterRefusal}
        onLeasePush={queue.leasePushAfterRefusal}
        onCancel={queue.cancelPushRefusal}
      />
      <RemoteDialog
        repoPath={repoPath}
        dialog={remoteDialog}
        onClose={() => setRemoteDialog(null)}
        onChanged={data.reloadBranches}
        onError={onError}
      />
      <RemoveRemoteDialog
        repoPath={repoPath}
        name={removingRemote}
        onClose={() => setRemovingRemote(null)}
        onChanged={data.reloadBranches}
        onError={onError}
      />
    </TooltipProvider>
  );
}

function StacksSection({
  stacks,
  open,
  onToggle,
  expanded,
  onToggleStack,
  rows,
  env,
  onAdd,
}: {
  stacks: StackRow[];
  open: boolean;
  onToggle: () => void;
  expanded: readonly string[];
  onToggleStack: (name: string) => void;
  rows: readonly BranchRow[];
  env: BranchRowEnv;
  onAdd: (stack: StackRow) => void;
}) {
  return (
    <>
      <SectionHeader
        label="Stacks"
        icon={<Layers />}
        open={open}
        onToggle={onToggle}
        actions={
          <IconButton label="Create stack" hint={shortcutHint("⌘⇧S")} onClick={() => send("open-stack-view")}>
            <Plus />
          </IconButton>
        }
      />
      {open &&
        (stacks.length === 0 ? (
          <div className="py-1 pl-5 text-[12px] text-muted-foreground">No stacks</div>
        ) : (
          stacks.map((stack) => {
            const isOpen = expanded.includes(stack.name);
            return (
              <div key={stack.name}>
                <ContextMenu>
                  <ContextMenuTrigger asChild>
                    <div
                      role="treeitem"
                      aria-expanded={isOpen}
                      aria-label={stack.name}
                      tabIndex={0}
                      onClick={() => onToggleStack(stack.name)}
                      className="group flex h-6 cursor-default items-center gap-1 pr-2 text-[12px] hover:bg-accent/60 [&_svg]:size-3.5"
                      style={{ paddingLeft: 12 }}
                    >
                      {isOpen ? <ChevronDown /> : <ChevronRight />}
                      <Layers className="text-purple-500" />
                      <span className="min-w-0 flex-1 truncate">{stack.name}</span>
                      <span className="text-[11px] text-muted-foreground">{stack.branches.length}</span>
                      <span className="hidden group-hover:flex">
                        <IconButton label="Add branch to stack" onClick={() => onAdd(stack)}>
                          <Plus />
                        </IconButton>
                      </span>
                    </div>
                  </ContextMenuTrigger>
                  <ContextMenuContent>
                    <ContextMenuItem onSelect={() => onAdd(stack)}>Add branch...</ContextMenuItem>
                  </ContextMenuContent>
                </ContextMenu>
                {isOpen && (
                  <>
                    {stack.branches.map((name, i) => {
                      const row = rows.find((r) => r.name === name) ?? null;
                      const pr = row ? prOf(row, env.prByBranch) : null;
                      return (
                        <div
                          key={name}
                          role="treeitem"
                          aria-label={name}
                          aria-selected={env.selectedBranch === name}
                          tabIndex={0}
                          onClick={() => env.select(name)}
                          onDoubleClick={() => row && !row.current && env.checkout(name)}
                          className={cn(
                            "flex h-6 cursor-default items-center gap-1.5 pr-2 text-[12px] hover:bg-accent/60",
                            env.selectedBranch === name && "bg-accent",
                          )}
                          style={{ paddingLeft: 34 }}
                        >
                          <span className="w-4 text-right text-[10px] tabular-nums text-muted-foreground">{i + 1}</span>
                          <span className={cn("min-w-0 flex-1 truncate", row?.current && "font-semibold")}>{name}</span>
                          {pr && (
                            <GitPullRequest className={cn("size-3", pr.isDraft === true ? "text-muted-foreground" : "text-green-500")} />
                          )}
                          {row && <RightMarks row={row} env={{ ...env, membership: new Map(), ciByBranch: new Map() }} pr={null} />}
                        </div>
                      );
                    })}
                    <div className="py-0.5 text-[11px] text-muted-foreground" style={{ paddingLeft: 34 }}>
                      base: {stack.base}
                    </div>
                  </>
                )}
              </div>
            );
          })
        ))}
    </>
  );
}

function RemoteTree({
  remote,
  nodes,
  depth,
  expandedFolders,
  toggleFolder,
  selectedBranch,
  checkingOut,
  currentBranch,
  select,
  checkout,
  pull,
  remove,
}: {
  remote: string;
  nodes: TreeNode<never>[];
  depth: number;
  expandedFolders: readonly string[];
  toggleFolder: (key: string) => void;
  selectedBranch: string | null;
  checkingOut: string | null;
  currentBranch: string | null;
  select: (name: string) => void;
  checkout: (branch: string) => void;
  pull: (remoteBranch: string) => void;
  remove: (branch: string) => void;
}) {
  const props = { remote, expandedFolders, toggleFolder, selectedBranch, checkingOut, currentBranch, select, checkout, pull, remove };
  return (
    <>
      {nodes.map((node) => {
        if (node.kind === "folder") {
          const open = expandedFolders.includes(node.key);
          return (
            <div key={node.key}>
              <div
                role="treeitem"
                aria-expanded={open}
                aria-label={node.key}
                tabIndex={0}
                onClick={() => toggleFolder(node.key)}
                className="flex h-6 cursor-default items-center gap-1 pr-2 text-[12px] text-muted-foreground hover:bg-accent/60 [&_svg]:size-3.5"
                style={{ paddingLeft: 20 + 14 * depth - 4 }}
              >
                {open ? <ChevronDown /> : <ChevronRight />}
                <span className="truncate">{node.name}</span>
              </div>
              {open && <RemoteTree {...props} nodes={node.children} depth={depth + 1} />}
            </div>
          );
        }
        const path = stripRemote(remote, node.fullName);
        return (
          <ContextMenu key={node.fullName}>
            <ContextMenuTrigger asChild>
              <div
                role="treeitem"
                aria-label={node.fullName}
                aria-selected={selectedBranch === node.fullName}
                tabIndex={0}
                onClick={() => select(node.fullName)}
                className={cn(
                  "flex h-6 cursor-default items-center gap-1.5 pr-2 text-[12px] hover:bg-accent/60",
                  selectedBranch === node.fullName && "bg-accent",
                )}
                style={{ paddingLeft: 20 + 14 * depth }}
              >
                <span className="min-w-0 flex-1 truncate">{node.name}</span>
                {checkingOut === path && <Spinner className="size-3" />}
              </div>
            </ContextMenuTrigger>
            <ContextMenuContent>
              <ContextMenuItem onSelect={() => checkout(path)}>Checkout {node.name}</ContextMenuItem>
              <ContextMenuSeparator />
              <ContextMenuItem onSelect={() => pull(path)}>
                Pull {remote}/{node.name} into {currentBranch ?? "current branch"}
              </ContextMenuItem>
              <ContextMenuSeparator />
              <ContextMenuItem destructive onSelect={() => remove(path)}>
                Delete {remote}/{node.name}
              </ContextMenuItem>
            </ContextMenuContent>
          </ContextMenu>
        );
      })}
    </>
  );
}

