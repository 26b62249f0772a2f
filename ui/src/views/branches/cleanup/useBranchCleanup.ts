// The clean-up view's state: the introduction and its "skip" choice, the first classification,
// the user's selection and promotions, and the deletion of the chosen branches (with their remote
// copies when asked).

import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { deleteRemoteBranch, readDefaultRemote } from "@/data/branches";
import { errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import { useCommandMutation } from "@/lib/mutation";
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import { readText, removeKey, writeText } from "@/lib/storage";
import { useRepoTab } from "@/state/repoTab";
import type { BranchesViewHandle } from "./BranchesView";
import { keptForCommits } from "../FetchToLook";
import { deletionOutcome, remoteDeletionOutcome } from "./rules";

const skipKey = (repoPath: string) => `korvane:skipBranchIntro:${repoPath}`;
// Dismissed once in this window: the introduction is not shown again until the page reloads.
const dismissedIntro = new Set<string>();

export function useBranchCleanup(ref: Ref<BranchesViewHandle> | undefined, onBusyChange: ((busy: boolean) => void) | undefined) {
  const { repoPath, classification, classificationLoading, classificationScan, fetchClassification } = useRepoTab();
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [promoted, setPromoted] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [keptOpen, setKeptOpen] = useState(false);
  const [unsafeOpen, setUnsafeOpen] = useState(false);
  const [intro, setIntro] = useState(() => !!repoPath && readText(skipKey(repoPath), null) !== "1" && !dismissedIntro.has(repoPath));
  const [skip, setSkip] = useState(() => !!repoPath && readText(skipKey(repoPath), null) === "1");
  const fetchedOnce = useRef(false);
  // Deleting the remote copies too is asked for each time, never assumed.
  const [alsoRemote, setAlsoRemote] = useState(false);
  const [remote, setRemote] = useState("origin");
  const [removingRemote, setRemovingRemote] = useState(false);
  // A remote copy kept for commits no local branch holds: the view offers to fetch them and look.
  const [keptCopy, setKeptCopy] = useState<unknown>(null);

  useEffect(() => {
    if (!repoPath) return;
    let gone = false;
    void readDefaultRemote(repoPath).then((name) => {
      if (!gone) setRemote(name);
    });
    return () => {
      gone = true;
    };
  }, [repoPath]);

  const deletion = useCommandMutation({
    command: "delete_branches",
    repoPath: repoPath ?? undefined,
    invalidate: ["sidebar-core", "log", "classification", "status", "stacks"],
    errorTitle: "Delete branches failed",
  });

  useEffect(() => {
    if (!repoPath || intro || fetchedOnce.current) return;
    fetchedOnce.current = true;
    fetchClassification();
  }, [repoPath, intro, fetchClassification]);

  useRefreshSubscription(repoPath, ["sidebar-core"], () => fetchClassification({ force: true }));

  // Only a classification under way shows its streamed verdicts.
  const shownScan = classificationLoading ? classificationScan : null;

  const deleting = deletion.isLoading || removingRemote;
  const busy = classificationLoading || deleting;
  useEffect(() => onBusyChange?.(busy), [busy, onBusyChange]);

  const refresh = useCallback(() => fetchClassification({ refreshRemote: true, force: true }), [fetchClassification]);
  useImperativeHandle(ref, () => ({ refresh, loading: classificationLoading, showInfo: () => setIntro(true) }), [
    refresh,
    classificationLoading,
  ]);

  const startScan = (path: string) => {
    setIntro(false);
    dismissedIntro.add(path);
    fetchedOnce.current = true;
    fetchClassification({ refreshRemote: true, force: true });
  };

  const chooseSkip = (path: string, on: boolean) => {
    setSkip(on);
    if (on) writeText(skipKey(path), "1");
    else removeKey(skipKey(path));
  };

  const openConfirm = (open: boolean) => {
    setConfirming(open);
    if (!open) setAlsoRemote(false);
  };

  // The remote copies go only after their local branch is gone: a branch that stays locally
  // keeps its copy too.
  const deleteRemoteCopies = async (path: string, names: string[]) => {
    const deleted: string[] = [];
    const failed: { branch: string; error: string }[] = [];
    const repo = repoNameOf(path);
    for (const branch of names) {
      uiLog("git", "Deleting remote branch", { repo, remote, branch, source: "cleanup" });
      try {
        await deleteRemoteBranch({ repoPath: path, remote, branch, force: false });
        deleted.push(branch);
        void emit("remote-branch-removed", { remote, branch }).catch(() => {});
      } catch (e) {
        uiLog("git", "Remote branch deletion failed", { repo, remote, branch, error: errorMessage(e) });
        failed.push({ branch, error: errorMessage(e) });
        if (keptForCommits(e)) setKeptCopy((k: unknown) => k ?? e);
      }
    }
    if (deleted.length > 0) void announceRefresh(path, "mutation", ["sidebar", "status", "github"]);
    return remoteDeletionOutcome(remote, deleted, failed);
  };

  /** Deletes the selected safe branches, then (when asked) the remote copies of those that went. */
  const runDelete = async (path: string, branches: string[], copies: string[]) => {
    const remoteNames = alsoRemote ? copies : [];
    setKeptCopy(null);
    try {
      const result = await deletion.mutate({ repoPath: path, branches });
      const outcome = deletionOutcome(result, branches.length);
      const gone = new Set(result.deleted);
      let success: string | null = outcome.success;
      let failure = outcome.error;
      const onRemote = remoteNames.filter((n) => gone.has(n));
      if (onRemote.length > 0) {
        setRemovingRemote(true);
        try {
          const more = await deleteRemoteCopies(path, onRemote);
          if (more.success) success = `${success} ${more.success}`;
          if (more.error) failure = failure ? `${failure} ${more.error}` : more.error;
        } finally {
          setRemovingRemote(false);
        }
      }
      setSuccess(success);
      setError(failure);
      openConfirm(false);
      setSelected((s) => new Set([...s].filter((n) => !gone.has(n))));
      setPromoted((s) => new Set([...s].filter((n) => !gone.has(n))));
      fetchClassification({ force: true });
    } catch (e) {
      setError(e instanceof Error ? e.message : String((e as { message?: string })?.message ?? e));
      openConfirm(false);
    }
  };

  return {
    repoPath,
    classification,
    classificationLoading,
    shownScan,
    intro,
    skip,
    startScan,
    chooseSkip,
    selected,
    setSelected,
    promoted,
    setPromoted,
    error,
    success,
    confirming,
    setConfirming,
    openConfirm,
    keptOpen,
    setKeptOpen,
    unsafeOpen,
    setUnsafeOpen,
    alsoRemote,
    setAlsoRemote,
    keptCopy,
    remote,
    deleting,
    runDelete,
  };
}
