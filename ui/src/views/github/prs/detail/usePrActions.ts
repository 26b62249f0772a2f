// The detail's changes to its pull request: merge, delete the head branch, switch auto-merge,
// mark ready, close, reopen, rename and comment. Each marks itself busy while it runs and shows
// what GitHub answers; the title shows the new one at once and takes it back when refused.
// Failures are reported by the writes in src/data/prDetail (auto-merge's here, in its own words).

import { useState } from "react";
import { reportError } from "@/lib/errors";
import {
  closePr,
  deleteHeadBranch,
  disableAutoMerge,
  enableAutoMerge,
  markPrReady,
  mergePr,
  postPrComment,
  renamePr,
  reopenPr,
} from "@/data/prDetail";
import type { PullRequestRow } from "@/lib/types";
import type * as T from "@/lib/types";
import { autoMergeFailure, type MergeMethod } from "./rules";
import type { PrDetailState } from "./usePrDetail";

export interface PrActionsInput {
  repoPath: string;
  detail: PrDetailState;
  settings: T.GithubRepoSettings | null | undefined;
  /** The method a merge or auto-merge uses, and the commit text a merge sends. */
  method: MergeMethod;
  commitTitle: string;
  commitMessage: string;
  onPrUpdated: (pr?: PullRequestRow) => void;
}

export interface PrActions {
  merging: boolean;
  merge: () => Promise<void>;
  deleting: boolean;
  deleteBranch: () => Promise<void>;
  autoBusy: boolean;
  toggleAutoMerge: () => Promise<void>;
  /** Ready, close and reopen share one busy flag: one change of state at a time. */
  stateBusy: boolean;
  markReady: () => Promise<void>;
  close: () => Promise<void>;
  reopen: () => Promise<void>;
  title: {
    editing: boolean;
    text: string;
    setText: (text: string) => void;
    saving: boolean;
    /** Opens the editor on the title shown. */
    start: () => void;
    cancel: () => void;
    save: () => Promise<void>;
  };
  comment: {
    text: string;
    setText: (text: string) => void;
    posting: boolean;
    post: () => Promise<void>;
  };
}

export function usePrActions({
  repoPath,
  detail,
  settings,
  method,
  commitTitle,
  commitMessage,
  onPrUpdated,
}: PrActionsInput): PrActions {
  const [merging, setMerging] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [autoBusy, setAutoBusy] = useState(false);
  const [stateBusy, setStateBusy] = useState(false);
  const [editingTitle, setEditingTitle] = useState(false);
  const [titleText, setTitleText] = useState("");
  const [savingTitle, setSavingTitle] = useState(false);
  const [comment, setComment] = useState("");
  const [posting, setPosting] = useState(false);

  const { pr, record, setFullPr, setBranchExists, setOverlay } = detail;
  const number = pr.number;
  const headRef = pr.headRefName;

  const merge = async () => {
    setMerging(true);
    try {
      const rebase = method === "rebase";
      const t = commitTitle.trim();
      const m = commitMessage.trim();
      const outcome = await mergePr(repoPath, {
        prNumber: number,
        method,
        commitTitle: rebase || !t ? null : t,
        commitMessage: rebase || !m ? null : m,
      });
      if (outcome.mergeResult.merged) {
        setFullPr(outcome.pr);
        onPrUpdated(outcome.pr);
        setBranchExists(!(settings?.deleteBranchOnMerge ?? false));
      }
    } catch {
      // Reported by the merge.
    } finally {
      setMerging(false);
    }
  };

  const deleteBranch = async () => {
    setDeleting(true);
    try {
      await deleteHeadBranch(repoPath, headRef);
      setBranchExists(false);
    } catch {
      // Reported by the deletion.
    } finally {
      setDeleting(false);
    }
  };

  const toggleAutoMerge = async () => {
    setAutoBusy(true);
    try {
      if (record.autoMerge) {
        try {
          const changed = await disableAutoMerge(repoPath, number);
          onPrUpdated(changed);
          setFullPr(changed);
        } catch {
          // Reported by the change.
        }
      } else {
        try {
          const changed = await enableAutoMerge(repoPath, number, method);
          onPrUpdated(changed);
          setFullPr(changed);
        } catch (error) {
          const failure = autoMergeFailure(error);
          if (failure.detail) reportError(failure.title, failure.detail);
          else reportError(failure.title, error);
        }
      }
    } finally {
      setAutoBusy(false);
    }
  };

  const changeState = async (change: (repoPath: string, prNumber: number) => Promise<PullRequestRow>) => {
    setStateBusy(true);
    try {
      const changed = await change(repoPath, number);
      setFullPr(changed);
      onPrUpdated(changed);
    } catch {
      // Reported by the change.
    } finally {
      setStateBusy(false);
    }
  };

  const saveTitle = async () => {
    const next = titleText.trim();
    if (!next) return;
    if (next === pr.title) {
      setEditingTitle(false);
      return;
    }
    setSavingTitle(true);
    setOverlay((o) => ({ ...o, title: next }));
    try {
      await renamePr(repoPath, number, next);
      setEditingTitle(false);
      onPrUpdated({ ...pr, title: next });
    } catch {
      setOverlay(({ title: _dropped, ...rest }) => rest);
    } finally {
      setSavingTitle(false);
    }
  };

  const postComment = async () => {
    const body = comment;
    if (!body.trim()) return;
    setPosting(true);
    try {
      await postPrComment(repoPath, number, body);
      setComment("");
      await detail.reloadIssueComments();
    } catch {
      // Reported by the post.
    } finally {
      setPosting(false);
    }
  };

  return {
    merging,
    merge,
    deleting,
    deleteBranch,
    autoBusy,
    toggleAutoMerge,
    stateBusy,
    markReady: () => changeState(markPrReady),
    close: () => changeState(closePr),
    reopen: () => changeState(reopenPr),
    title: {
      editing: editingTitle,
      text: titleText,
      setText: setTitleText,
      saving: savingTitle,
      start: () => {
        setTitleText(pr.title);
        setEditingTitle(true);
      },
      cancel: () => setEditingTitle(false),
      save: saveTitle,
    },
    comment: { text: comment, setText: setComment, posting, post: postComment },
  };
}
