// Merging a pull request from inside the app: the method (as the repository allows), the commit
// title and message GitHub will write, the merge itself, and auto-merge. The detail view places
// these in its header; the box with the commit texts goes under it.

import { AlertTriangle, Check, ChevronDown, GitMerge, Loader2, Zap } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { errorMessage, notifySuccess, reportError } from "@/lib/errors";
import { disablePrAutoMerge, enablePrAutoMerge, fetchRemoteAfterMerge, mergePr } from "@/data/pullRequests";
import { announceRefresh } from "@/lib/refresh";
import type { GithubRepoSettings, PullRequestRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  allowedMethods,
  autoMergeRefusal,
  defaultCommitTexts,
  effectiveMethod,
  MERGE_METHODS,
  mergeArgs,
  mergeLook,
  type MergeMethod,
} from "./prRules";

export interface MergeState {
  method: MergeMethod;
  setMethod: (method: MergeMethod) => void;
  title: string;
  setTitle: (title: string) => void;
  message: string;
  setMessage: (message: string) => void;
  boxOpen: boolean;
  setBoxOpen: (open: boolean) => void;
  resetTexts: () => void;
  allowed: MergeMethod[];
}

/** The merge method and commit texts of one pull request; a new method brings its defaults. */
export function useMergeState(pr: PullRequestRow, settings: GithubRepoSettings | null): MergeState {
  const allowed = allowedMethods(settings);
  const [chosen, setChosen] = useState<MergeMethod>("merge");
  const method = effectiveMethod(chosen, allowed);
  const [texts, setTexts] = useState(() => defaultCommitTexts(method, pr, settings));
  const [boxOpen, setBoxOpen] = useState(false);
  const resetTexts = () => setTexts(defaultCommitTexts(method, pr, settings));
  // The defaults follow the method and the repository's settings once they arrive; an edit of
  // the pull request's own texts keeps what the user wrote.
  const defaultsKey = [method, pr.number, settings?.mergeCommitTitle, settings?.mergeCommitMessage, settings?.squashMergeCommitMessage, !!settings].join("|");
  const [shownKey, setShownKey] = useState(defaultsKey);
  if (shownKey !== defaultsKey) {
    setShownKey(defaultsKey);
    setTexts(defaultCommitTexts(method, pr, settings));
    setBoxOpen(false);
  }
  return {
    method,
    setMethod: setChosen,
    title: texts.title,
    setTitle: (title) => setTexts((t) => ({ ...t, title })),
    message: texts.message,
    setMessage: (message) => setTexts((t) => ({ ...t, message })),
    boxOpen,
    setBoxOpen,
    resetTexts,
    allowed,
  };
}

export interface PrMergeActionsProps {
  repoPath: string;
  pr: PullRequestRow;
  /** The pull request's CI state ("success", "failure", "pending"…). */
  ciState: string | null;
  settings: GithubRepoSettings | null;
  merge: MergeState;
  onPrUpdated: (pr: PullRequestRow) => void;
  /** After a merge: whether the head branch is still on the remote. */
  onMerged?: (branchKept: boolean) => void;
}

const LOOK_TOOLTIP: Record<string, string | undefined> = {
  conflicts: "This branch has conflicts that must be resolved",
  checking: "GitHub is still computing merge status",
  pending: "Checks are still in progress — merge will be available once they complete",
  failure: "Some checks have failed — you can still merge",
};

/** The merge button, its method menu and the auto-merge switch, for open non-draft pull requests. */
export function PrMergeActions({ repoPath, pr, ciState, settings, merge, onPrUpdated, onMerged }: PrMergeActionsProps) {
  const [merging, setMerging] = useState(false);
  const [autoBusy, setAutoBusy] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  if (pr.state !== "OPEN" || pr.isDraft) return null;
  const archived = settings?.archived === true;
  const look = mergeLook(pr, ciState);
  const label = MERGE_METHODS.find((m) => m.key === merge.method)?.label ?? "Merge";

  const doMerge = async () => {
    setMerging(true);
    try {
      const args = mergeArgs(merge.method, merge.title, merge.message);
      const answer = await mergePr({ repoPath, prNumber: pr.number, ...args });
      if (answer?.mergeResult?.merged) {
        notifySuccess("PR merged", `#${pr.number} merged successfully.`);
        onPrUpdated(answer.pr);
        void fetchRemoteAfterMerge(repoPath).catch(() => {});
        void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status", "prs", "github"]);
        onMerged?.(!settings?.deleteBranchOnMerge);
      } else {
        reportError("Merge failed", answer?.mergeResult?.message || "Unknown error");
      }
    } catch (error) {
      reportError("Merge failed", error);
    } finally {
      setMerging(false);
    }
  };

  const toggleAutoMerge = async () => {
    setAutoBusy(true);
    try {
      if (pr.autoMerge) {
        try {
          const updated = await disablePrAutoMerge(repoPath, pr.number);
          notifySuccess("Auto-merge disabled", `Auto-merge has been turned off for PR #${pr.number}`);
          onPrUpdated(updated);
        } catch (error) {
          reportError("Failed to disable auto-merge", error);
        }
      } else {
        try {
          const updated = await enablePrAutoMerge(repoPath, pr.number, merge.method.toUpperCase());
          notifySuccess("Auto-merge enabled", `PR #${pr.number} will auto-merge via ${merge.method} when checks pass`);
          onPrUpdated(updated);
        } catch (error) {
          const refusal = autoMergeRefusal(errorMessage(error));
          reportError(refusal.title, refusal.text ?? error);
        }
      }
    } finally {
      setAutoBusy(false);
    }
  };

  const tone =
    look === "conflicts"
      ? "bg-red-600/50 text-white"
      : look === "ready"
        ? "bg-green-600 text-white hover:bg-green-700"
        : "bg-amber-500 text-white hover:bg-amber-600";

  return (
    <div className="flex items-center gap-2">
      <div className="relative flex">
        <Button
          size="sm"
          className={cn("h-7 text-[12px]", tone, merge.allowed.length > 1 && "rounded-r-none")}
          title={LOOK_TOOLTIP[look]}
          disabled={look === "conflicts" || look === "checking" || merging || archived}
          onClick={() => void doMerge()}
        >
          {merging || look === "checking" || look === "pending" ? (
            <Loader2 className="size-3.5 animate-spin" />
          ) : look === "failure" ? (
            <AlertTriangle className="size-3.5" />
          ) : (
            <GitMerge className="size-3.5" />
          )}
          {look === "conflicts" ? "Can't merge" : look === "checking" ? "Checking..." : label}
        </Button>
        {merge.allowed.length > 1 && (
          <Button
            size="sm"
            className={cn("h-7 rounded-l-none border-l border-white/30 px-1.5", tone)}
            aria-label="Merge method"
            disabled={look === "conflicts"}
            onClick={() => setMenuOpen(!menuOpen)}
          >
            <ChevronDown className="size-3.5" />
          </Button>
        )}
        {menuOpen && (
          <>
            <div className="fixed inset-0 z-40" onClick={() => setMenuOpen(false)} />
            <div role="menu" aria-label="Merge method" className="absolute right-0 top-8 z-50 w-[280px] rounded-md border border-border bg-popover p-1 shadow-md">
              {MERGE_METHODS.filter((m) => merge.allowed.includes(m.key)).map((m) => (
                <button
                  key={m.key}
                  type="button"
                  role="menuitem"
                  className="flex w-full items-start gap-2 rounded px-2 py-1.5 text-left hover:bg-accent"
                  onClick={() => {
                    merge.setMethod(m.key);
                    setMenuOpen(false);
                  }}
                >
                  <span className="mt-0.5 w-3">{merge.method === m.key && <Check className="size-3" />}</span>
                  <span>
                    <span className="block text-[12px] font-medium">{m.label}</span>
                    <span className="block text-[11px] text-muted-foreground">{m.description}</span>
                  </span>
                </button>
              ))}
            </div>
          </>
        )}
      </div>
      {settings?.allowAutoMerge && (
        <Button
          variant="outline"
          size="sm"
          className={cn("h-7 text-[12px]", pr.autoMerge && "border-green-600 text-green-700")}
          disabled={autoBusy || merging || archived}
          title={
            pr.autoMerge
              ? `Auto-merge enabled (${pr.autoMerge.mergeMethod}) by ${pr.autoMerge.enabledBy}. Click to disable.`
              : `Auto-merge via ${merge.method} when all checks pass`
          }
          onClick={() => void toggleAutoMerge()}
        >
          <Zap className="size-3.5" />
          {pr.autoMerge ? "Auto-merge on" : "Enable auto-merge"}
        </Button>
      )}
    </div>
  );
}

/** The commit title and message of a merge, collapsed to one line until clicked. */
export function MergeCommitBox({ pr, merge, archived }: { pr: PullRequestRow; merge: MergeState; archived: boolean }) {
  if (pr.state !== "OPEN" || pr.isDraft || merge.method === "rebase") return null;
  if (!merge.boxOpen)
    return (
      <button type="button" className="w-full truncate px-3 py-1.5 text-left text-[12px] text-muted-foreground hover:bg-accent/50" onClick={() => merge.setBoxOpen(true)}>
        <span className="font-medium text-foreground">Commit message</span> {merge.title ? `— ${merge.title}` : "Click to customize"}
      </button>
    );
  return (
    <div className="flex flex-col gap-1.5 px-3 py-2 text-[12px]">
      <label className="font-medium" htmlFor="merge-commit-title">
        Title
      </label>
      <Input
        id="merge-commit-title"
        className="h-7 text-[12px]"
        placeholder={merge.method === "squash" ? "Squash commit title" : "Merge commit title"}
        value={merge.title}
        disabled={archived}
        onChange={(e) => merge.setTitle(e.target.value)}
      />
      <label className="font-medium" htmlFor="merge-commit-message">
        Message
      </label>
      <textarea
        id="merge-commit-message"
        rows={3}
        className="rounded border border-border bg-background p-1.5 text-[12px]"
        placeholder="Optional commit message body"
        value={merge.message}
        disabled={archived}
        onChange={(e) => merge.setMessage(e.target.value)}
      />
      <div>
        <Button variant="ghost" size="sm" className="h-6 text-[11px]" onClick={merge.resetTexts}>
          Reset to default
        </Button>
      </div>
    </div>
  );
}
