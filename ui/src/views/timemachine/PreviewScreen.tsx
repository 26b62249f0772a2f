// The preview of a restore: where HEAD lands, the steps in order, what leaves the branch, and
// the button that carries it out.

import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import type { RestorePreview, TimelineEvent } from "@/lib/types";
import { cn } from "@/lib/utils";
import { BackHeader, SafetyBox } from "./parts";
import { loseFilesAnswer, plural, PREVIEW_SAFETY_TITLE, safetyLevel, stepExplanation, UNDO_RESTORE_ANSWER, workingTreeText } from "./rules";

export function PreviewScreen({
  event,
  preview,
  restoring,
  close,
  errorBox,
  onBack,
  onRestore,
}: {
  event: TimelineEvent;
  preview: RestorePreview;
  restoring: boolean;
  close: ReactNode;
  errorBox: ReactNode;
  onBack: () => void;
  onRestore: () => void;
}) {
  return (
    <div className="flex h-full flex-col text-[12px]">
      <BackHeader title="Preview Restore" onBack={onBack}>
        {close}
      </BackHeader>
      <div className="min-h-0 flex-1 space-y-4 overflow-auto p-4">
        <PreviewBody event={event} preview={preview} />
      </div>
      {errorBox}
      <div className="flex justify-end gap-2 border-t border-border p-3">
        <Button size="sm" variant="outline" onClick={onBack}>
          Cancel
        </Button>
        <Button
          size="sm"
          variant={safetyLevel(preview.safety.level) === "dangerous" ? "destructive" : "default"}
          disabled={restoring}
          onClick={onRestore}
        >
          {restoring ? (
            <>
              <Spinner /> Restoring...
            </>
          ) : (
            "Restore Now"
          )}
        </Button>
      </div>
    </div>
  );
}

function PreviewBody({ event, preview }: { event: TimelineEvent; preview: RestorePreview }) {
  const report = preview.safety;
  const level = safetyLevel(report.level);
  // The analysis lists at most a hundred of the commits after the target; the count is whole.
  const unwound = report.commitsAfter;
  const unwoundCount = Math.max(report.commitsAfterCount, unwound.length);
  const lose = loseFilesAnswer(unwoundCount, report.hasUncommittedChanges);
  // A reset to a commit the branch never had takes the branch's own commits off it.
  const offHistory = report.targetInHistory === false;
  const unwoundTitle = offHistory ? "Commits that will leave the branch" : "Commits that will be unwound";
  // Where HEAD ends: a switch back lands on that branch's tip, not on the step's "before".
  const head = preview.resultingState.head;
  const landing = head === event.beforeHash ? event.shortBeforeHash : head.slice(0, 7);
  return (
    <>
      <p className="text-muted-foreground">
        This is a preview of what will happen if you restore. <strong className="text-foreground">Nothing has changed yet.</strong> Review the steps below and click
        &quot;Restore Now&quot; only when you&apos;re ready. If you have unsaved work, it will be stashed automatically and re-applied after the restore.
      </p>
      <div className="rounded-md border border-border p-3">
        <div className="text-muted-foreground">Going back to the state before</div>
        <div className="font-medium">{event.summary}</div>
        <div className="mt-1">
          HEAD will move to <code className="font-mono">{landing}</code>
        </div>
      </div>
      <SafetyBox level={level} title={PREVIEW_SAFETY_TITLE[level]} reasons={report.reasons} />
      <section>
        <h3 className="mb-2 font-semibold">What will happen (in order)</h3>
        <ol aria-label="Steps" className="space-y-2">
          {preview.steps.map((step, i) => {
            const why = stepExplanation(step.command);
            return (
              <li key={i} className="flex gap-2">
                <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-muted text-[11px] font-semibold">{i + 1}</span>
                <div className="min-w-0">
                  <div className="font-medium">{step.description}</div>
                  {why && <p className="text-muted-foreground">{why}</p>}
                  <code className="mt-1 block rounded bg-muted px-1.5 py-0.5 font-mono text-[11px] break-all">{step.command}</code>
                </div>
              </li>
            );
          })}
        </ol>
      </section>
      {unwound.length > 0 && (
        <section>
          <h3 className="font-semibold">{unwoundTitle}</h3>
          <p className="mb-1 text-muted-foreground">
            {offHistory
              ? `The commit you're restoring to is not in ${preview.resultingState.branch}'s history. These commits are on the branch now and will no longer be on it, but `
              : "These commits were made after the point you're restoring to. They'll be removed from the branch but "}
            <strong className="text-foreground">not deleted</strong> — git keeps them in the reflog so you can recover them later if needed.
          </p>
          <ul aria-label={unwoundTitle}>
            {unwound.map((c) => (
              <li key={c.hash} className="flex gap-2">
                <code className="font-mono text-muted-foreground">{c.shortHash}</code>
                <span className="flex-1 truncate">{c.message}</span>
                <span className="text-muted-foreground">{c.date}</span>
              </li>
            ))}
          </ul>
          {unwoundCount > unwound.length && (
            <p className="text-muted-foreground">... and {plural(unwoundCount - unwound.length, "more commit")}</p>
          )}
        </section>
      )}
      <section>
        <h3 className="mb-1 font-semibold">Your repo after restore</h3>
        <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1">
          <dt className="text-muted-foreground">Branch</dt>
          <dd>{preview.resultingState.branch}</dd>
          <dt className="text-muted-foreground">HEAD commit</dt>
          <dd>
            <code className="font-mono">{preview.resultingState.head.slice(0, 7)}</code>
          </dd>
          <dt className="text-muted-foreground">Working tree</dt>
          <dd>{workingTreeText(preview.resultingState.workingTree)}</dd>
        </dl>
      </section>
      <section className="space-y-2">
        <h3 className="font-semibold">Common questions</h3>
        <Question q="Can I undo this restore if I change my mind?">{UNDO_RESTORE_ANSWER}</Question>
        <Question q="Will I lose any files or code?">
          {lose.lead}
          {lose.tail && (
            <>
              &quot;reflog&quot;{lose.tail}
            </>
          )}
        </Question>
        <Question q="How do I get my commits back if I need them?">
          Open Time Machine again — you&apos;ll see a &quot;Restore&quot; event in the timeline. Click it and restore to the state before it. That puts everything
          back to exactly how it is right now. You can go back and forth as many times as you need.
        </Question>
        {report.hasPushedCommits && (
          <Question q="What about commits I've already pushed?" danger>
            Some commits have already been pushed to the remote server. This restore will only change your local branch. To update the remote, you&apos;d need to
            force-push, which can cause problems for anyone else working on this branch. Only do this if you&apos;re the only person using this branch.
          </Question>
        )}
      </section>
    </>
  );
}

function Question({ q, danger = false, children }: { q: string; danger?: boolean; children: ReactNode }) {
  return (
    <div>
      <div className={cn("font-medium", danger && "text-red-600 dark:text-red-400")}>{q}</div>
      <p className="text-muted-foreground">{children}</p>
    </div>
  );
}
