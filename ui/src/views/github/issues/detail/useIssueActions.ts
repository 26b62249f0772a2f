// The issue pane's own writes: editing the title and description, branching from the issue,
// closing or reopening it, and posting a comment.

import { useState, type KeyboardEvent, type MutableRefObject } from "react";
import { commentOnIssue, createBranchFromIssue, readIssue, updateIssue } from "@/data/issues";
import { notifySuccess } from "@/lib/errors";
import type * as T from "@/lib/types";

interface Args {
  repoPath: string;
  issue: T.GithubIssue;
  open: boolean;
  live: MutableRefObject<boolean>;
  onIssueChanged: (issue?: T.GithubIssue | null) => void;
  onBack: () => void;
  loadComments: () => Promise<void>;
}

export function useIssueActions({ repoPath, issue, open, live, onIssueChanged, onBack, loadComments }: Args) {
  const number = issue.number;
  const [editing, setEditing] = useState(false);
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [saving, setSaving] = useState(false);
  const [branching, setBranching] = useState(false);
  const [closing, setClosing] = useState(false);

  const startEditing = () => {
    setTitle(issue.title);
    setBody(issue.body ?? "");
    setEditing(true);
  };

  const save = async () => {
    setSaving(true);
    try {
      const answer = await updateIssue(repoPath, number, { title: title.trim() || null, body }, "Failed to update issue");
      notifySuccess("Issue updated");
      if (live.current) setEditing(false);
      onIssueChanged(answer);
    } catch {
      // Reported by the write; the editor stays open with the text.
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const createBranch = async (startPoint: string | null) => {
    setBranching(true);
    try {
      const branch = await createBranchFromIssue(repoPath, issue, startPoint, "Failed to create branch");
      notifySuccess("Branch created", `Switched to ${branch}`);
      // The issue is now assigned to the user.
      const fresh = await readIssue(repoPath, number).catch(() => null);
      onIssueChanged(fresh);
    } catch {
      // Reported by the write.
    } finally {
      if (live.current) setBranching(false);
    }
  };

  const setState = async () => {
    const next = open ? "closed" : "open";
    setClosing(true);
    try {
      const answer = await updateIssue(repoPath, number, { state: next }, "Failed to update issue");
      notifySuccess(`Issue ${open ? "closed" : "reopened"}`);
      onIssueChanged(answer);
      onBack();
    } catch {
      if (live.current) setClosing(false);
    }
  };

  const [comment, setComment] = useState("");
  const [posting, setPosting] = useState(false);
  const submitComment = async () => {
    const text = comment;
    if (!text.trim() || posting) return;
    setPosting(true);
    try {
      await commentOnIssue(repoPath, number, text, "Failed to add comment");
      if (live.current) setComment("");
      await loadComments();
    } catch {
      // Reported by the write; the text stays for another try.
    } finally {
      if (live.current) setPosting(false);
    }
  };
  const onCommentKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void submitComment();
    }
  };

  return {
    editing,
    setEditing,
    startEditing,
    title,
    setTitle,
    body,
    setBody,
    saving,
    save,
    branching,
    createBranch,
    closing,
    setState,
    comment,
    setComment,
    posting,
    submitComment,
    onCommentKey,
  };
}

export type IssueActions = ReturnType<typeof useIssueActions>;
