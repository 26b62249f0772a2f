import { useCallback, useState } from "react";
import { discardAll, discardFile, discardFiles, lfsTrack, lfsUntrack, stashStaged as stashStagedFiles } from "@/data/changes";
import { errorMessage, notifySuccess, repoNameOf, reportError } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import { announceRefresh } from "@/lib/refresh";
import { discardFailureText, type DiscardRequest } from "./discard";
import { lfsCandidates, lfsPatterns, type LfsAction } from "./lfs";
import { discardAllPatch, discardSomePatch, stashStagedPatch } from "./statusPatch";
import type { PanelDeps } from "./useStaging";

/**
 * What the panel does to the working tree besides staging: discarding (after the dialog
 * confirms), stashing the staged files and tracking files with LFS.
 */
export function useTreeActions({ repoPath, view, setBanner, patchStatus, loadContext, dropFocus }: PanelDeps) {
  const repo = repoNameOf(repoPath);
  const [discardRequest, setDiscardRequest] = useState<DiscardRequest | null>(null);
  const [discarding, setDiscarding] = useState(false);
  const [stashing, setStashing] = useState(false);

  const requestDiscardAll = useCallback(() => {
    const files = view.current.lists.unstaged;
    if (files.length > 0) setDiscardRequest({ isAll: true, files: [...files] });
  }, [view]);

  const confirmDiscard = useCallback(async () => {
    const request = discardRequest;
    if (!request || discarding) return;
    setDiscarding(true);
    const focusedPath = view.current.selection.focus?.path ?? null;
    const stagedCount = view.current.staged.length;
    try {
      if (request.isAll) {
        await discardAll(repoPath);
        dropFocus();
        patchStatus(discardAllPatch(stagedCount));
        void loadContext();
      } else if (request.files.length > 1) {
        const result = await discardFiles(repoPath, request.files);
        const discarded = new Set(result.discarded);
        if (focusedPath !== null && discarded.has(focusedPath)) dropFocus();
        const remaining = view.current.lists.unstaged.filter((p) => !discarded.has(p)).length;
        patchStatus(discardSomePatch(remaining, stagedCount));
        const failure = discardFailureText(result, request.files.length);
        void loadContext({ keepBanner: failure !== null });
        if (failure !== null) setBanner(failure);
      } else if (request.files.length === 1) {
        const file = request.files[0];
        await discardFile(repoPath, file);
        if (focusedPath === file) dropFocus();
        const remaining = view.current.lists.unstaged.filter((p) => p !== file).length;
        patchStatus(discardSomePatch(remaining, stagedCount));
        void loadContext();
      }
    } catch (e) {
      setBanner(errorMessage(e));
    } finally {
      setDiscarding(false);
      setDiscardRequest(null);
    }
  }, [discardRequest, discarding, repoPath, view, dropFocus, setBanner, patchStatus, loadContext]);

  const stashStaged = useCallback(async () => {
    if (stashing) return;
    setStashing(true);
    try {
      const answer = await stashStagedFiles(repoPath);
      if (answer && "ref" in answer) void emit("stash-created", answer).catch(() => {});
      dropFocus();
      patchStatus(stashStagedPatch(view.current.unstaged.length));
      void loadContext();
      void announceRefresh(repoPath, "mutation", ["stashes", "status", "log"]);
    } catch (e) {
      setBanner(errorMessage(e));
    } finally {
      setStashing(false);
    }
  }, [stashing, repoPath, view, dropFocus, setBanner, patchStatus, loadContext]);

  const runLfs = useCallback(
    async (files: string[], action: LfsAction) => {
      const rows = view.current.unstaged.filter((r) => files.includes(r.file));
      const patterns = lfsPatterns(lfsCandidates(rows, action).map((r) => r.file));
      if (patterns.length === 0) return;
      const tracking = action === "track";
      try {
        await (tracking ? lfsTrack : lfsUntrack)(repoPath, patterns);
        notifySuccess(tracking ? "Tracked with LFS" : "Untracked from LFS", patterns.join(", "));
        void announceRefresh(repoPath, "mutation", ["status"]);
        void loadContext();
      } catch (e) {
        reportError(tracking ? "Failed to track with LFS" : "Failed to untrack from LFS", e, { repoName: repo });
      }
    },
    [repo, repoPath, view, loadContext],
  );

  return {
    discardRequest,
    setDiscardRequest,
    discarding,
    requestDiscardAll,
    confirmDiscard,
    stashing,
    stashStaged,
    runLfs,
  };
}
