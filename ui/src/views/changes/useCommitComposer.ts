import { useCallback, useEffect, useRef, useState } from "react";
import { amendCommit, createCommit, fetchRemote, generateCommitMessage, pushCurrentBranch, readAmendContext } from "@/data/commit";
import { errorMessage, formatErrorWithHint, repoNameOf, uiLog } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import { announcePushMutation, announceRefresh } from "@/lib/refresh";
import type { GeneratedMessage } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { useAiRequestRunner } from "./ai";
import { clearCommitBarOpenRequest, commitBarOpenRequested, registerCommitBarToggle } from "./commitBar";
import { readCommitDraft, saveCommitDraft } from "./draft";
import { canCommit, joinCommitMessage, splitCommitMessage } from "./message";
import { commitPatches } from "./statusPatch";
import { useLatest } from "./useLatest";

/** What the composer asks of the changes panel it lives in. */
export interface ComposerServices {
  setBanner: (text: string | null) => void;
  /** Drop the focused file and its diff. */
  dropFocus: () => void;
  loadContext: () => void;
}

export interface ComposerInput {
  repoPath: string;
  stagedCount: number;
  unstagedCount: number;
  services: ComposerServices;
}

export interface AmendInfo {
  shortHash: string;
  subject: string;
  pushed: boolean;
}

/**
 * The commit bar's state: whether it is open, the message, amend mode with the commit it
 * amends, and committing (optionally pushing after). The message starts from the repository's
 * draft and every change of it is kept there.
 */
export function useCommitComposer({ repoPath, stagedCount, unstagedCount, services }: ComposerInput) {
  const { status, patchStatus, active } = useRepoTab();
  const repo = repoNameOf(repoPath);

  // A message left when the tab showed another view comes back, with the bar as it was.
  const [draft] = useState(() => readCommitDraft(repoPath));
  const [open, setOpen] = useState(() => commitBarOpenRequested() || (draft?.open ?? false));
  const [summary, setSummary] = useState(draft?.summary ?? "");
  const [body, setBody] = useState(draft?.body ?? "");
  const [amend, setAmend] = useState(draft?.amend ?? false);
  const [amendInfo, setAmendInfo] = useState<AmendInfo | null>(null);
  const [committing, setCommitting] = useState(false);
  const committingRef = useRef(false);

  const { setBanner, dropFocus, loadContext } = services;

  const ai = useAiRequestRunner("generate_commit_message", generateCommitMessage, {
    operation: "commit-message",
    repoPath,
    onSuccess: (answer: GeneratedMessage) => {
      const parts = splitCommitMessage(answer.message);
      setSummary(parts.summary);
      setBody(parts.body);
    },
    onError: (text) => setBanner(text),
  });

  const latest = useLatest({ summary, body, amend, open, stagedCount, unstagedCount, status, generating: ai.generating });

  useEffect(() => {
    saveCommitDraft(repoPath, { summary, body, amend, open });
  }, [repoPath, summary, body, amend, open]);

  // ---- opening and closing ------------------------------------------------------------------

  useEffect(() => clearCommitBarOpenRequest(), []);

  useEffect(() => {
    if (!active) return;
    return registerCommitBarToggle(() => setOpen((o) => !o));
  }, [active]);

  // ---- amend mode -------------------------------------------------------------------------------

  const amendSeq = useRef(0);
  /** `keepText`: a resumed draft already holds the message being amended. */
  const enterAmend = useCallback(
    async (keepText = false) => {
      const number = ++amendSeq.current;
      setAmend(true);
      try {
        const context = await readAmendContext(repoPath);
        if (number !== amendSeq.current) return;
        if (!keepText) {
          const parts = splitCommitMessage(context.fullMessage ?? "");
          setSummary(parts.summary);
          setBody(parts.body);
        }
        setAmendInfo({ shortHash: context.shortHash, subject: context.subject, pushed: !!context.pushed });
      } catch (e) {
        if (number === amendSeq.current) setBanner(`Failed to load amend context: ${errorMessage(e)}`);
      }
    },
    [repoPath, setBanner],
  );

  // A draft left in amend mode needs the commit it amends again, but keeps its own text.
  const resumeAmend = useRef(draft?.amend ?? false);
  useEffect(() => {
    if (!resumeAmend.current) return;
    resumeAmend.current = false;
    void enterAmend(true);
  }, [enterAmend]);

  const leaveAmend = useCallback(() => {
    amendSeq.current++;
    setAmend(false);
    setAmendInfo(null);
  }, []);

  const onAmendSwitch = (on: boolean) => {
    if (on) {
      void enterAmend();
    } else {
      leaveAmend();
      setSummary("");
      setBody("");
    }
  };

  // ---- committing -------------------------------------------------------------------------------

  const commit = useCallback(
    async (push: boolean) => {
      const s = latest.current;
      if (!canCommit({ committing: committingRef.current, summary: s.summary, amend: s.amend, stagedCount: s.stagedCount })) {
        return;
      }
      const wasAmend = s.amend;
      uiLog("commit", wasAmend ? "Amending commit" : "Creating commit", { repo, andPush: push, stagedCount: s.stagedCount });
      committingRef.current = true;
      setCommitting(true);
      setBanner(null);
      try {
        let started = performance.now();
        try {
          await (wasAmend ? amendCommit : createCommit)(repoPath, joinCommitMessage(s.summary, s.body));
        } catch (e) {
          setBanner(formatErrorWithHint(e));
          return;
        }
        uiLog("commit", wasAmend ? "Commit amended" : "Commit created", {
          repo,
          ms: Math.round(performance.now() - started),
        });

        let pushFailure: unknown = undefined;
        if (push) {
          const branch = s.status?.branch || null;
          if (branch) void emit("sidebar-push-loading", branch).catch(() => {});
          started = performance.now();
          try {
            await pushCurrentBranch(repoPath);
            uiLog("commit", "Pushed after commit", { repo, ms: Math.round(performance.now() - started) });
          } catch (e) {
            pushFailure = e ?? new Error("Push failed");
          } finally {
            void emit("sidebar-push-loading", null).catch(() => {});
          }
        }
        const pushed = push && pushFailure === undefined;

        // A failed push leaves the message for another try; the commit itself is made either
        // way, so the lists, the counts and the other views follow it all the same.
        if (pushFailure === undefined) {
          setSummary("");
          setBody("");
          leaveAmend();
        }
        dropFocus();
        const patches = commitPatches({
          pushed,
          amend: wasAmend,
          unstagedCount: latest.current.unstagedCount,
          status: s.status,
        });
        patchStatus(patches.status);
        if (patches.branch) void emit("branch-patch", patches.branch).catch(() => {});
        loadContext();
        if (pushFailure !== undefined) setBanner(formatErrorWithHint(pushFailure));
        if (pushed) void announcePushMutation(repoPath);
        else void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]);
        fetchRemote(repoPath).catch((e: unknown) =>
          uiLog("git", "Background fetch failed", { repo, error: errorMessage(e) }),
        );
      } finally {
        committingRef.current = false;
        setCommitting(false);
      }
    },
    [repo, repoPath, latest, setBanner, dropFocus, loadContext, patchStatus, leaveAmend],
  );

  const generate = useCallback(() => {
    setBanner(null);
    void ai.generate({ repoPath });
  }, [ai, repoPath, setBanner]);

  return {
    active,
    status,
    latest,
    open,
    setOpen,
    summary,
    setSummary,
    body,
    setBody,
    amend,
    amendInfo,
    onAmendSwitch,
    enterAmend,
    committing,
    generating: ai.generating,
    commit,
    generate,
  };
}

export type CommitComposerState = ReturnType<typeof useCommitComposer>;
