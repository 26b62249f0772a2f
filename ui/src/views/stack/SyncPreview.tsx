// What a sync would do, branch by branch, before anything changes, and the button that runs it.

import { CheckCircle2, Clock, RefreshCw, XCircle } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import type { StackSyncPlan } from "@/lib/types";
import { cn } from "@/lib/utils";
import { previewSummary } from "./rules";

export function SyncPreview({
  preview,
  syncing,
  errorBox,
  onCancel,
  onSync,
}: {
  preview: StackSyncPlan;
  syncing: boolean;
  errorBox: ReactNode;
  onCancel: () => void;
  onSync: () => void;
}) {
  const summary = previewSummary(preview.branches, preview.blocker);
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4 text-sm">
      <p className="text-muted-foreground">
        This preview shows what will happen when you sync the stack. Each branch is rebased onto the one below it, starting
        from the bottom. <b>Nothing has changed yet.</b>
      </p>
      <div className="font-semibold">Rebase plan</div>
      <ul className="flex flex-col gap-1">
        {preview.branches.map((step) => (
          <li key={step.name} className="rounded-md border border-border p-2">
            <div className="flex items-center gap-2">
              <StepIcon action={step.action} />
              <span className="font-medium">{step.name}</span>
              <span className="text-xs text-muted-foreground">→ {step.parentBranch}</span>
            </div>
            {step.reason && <div className="pl-6 text-xs text-muted-foreground">{step.reason}</div>}
            {step.action === "conflict" &&
              step.conflictFiles.map((f) => (
                <div key={f} className="pl-6 font-mono text-xs text-red-600 dark:text-red-400">
                  {f}
                </div>
              ))}
          </li>
        ))}
      </ul>
      <div
        data-testid="sync-preview-summary"
        className={cn(
          "rounded-md border p-2",
          summary.hasConflict || summary.blocked ? "border-red-500/40 bg-red-500/10" : "border-green-500/40 bg-green-500/10",
        )}
      >
        <div className="font-semibold">{summary.title}</div>
        <div className="text-xs">{summary.text}</div>
      </div>
      {/* A sync refused here is reported here, where its button was pressed. */}
      {errorBox}
      <div className="flex gap-2">
        <Button variant="outline" size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="brand" size="sm" disabled={syncing || summary.blocked || summary.rebaseCount === 0} onClick={onSync}>
          {syncing ? "Syncing..." : summary.syncLabel}
        </Button>
      </div>
      <div className="mt-2 flex flex-col gap-2 text-xs">
        <div className="font-semibold">What does sync do?</div>
        <Faq q="Is this safe?">
          Yes. Sync rebases each branch onto its parent in the stack, starting from the bottom. If a conflict occurs, that
          branch's rebase is aborted: the branches below it stay rebased, and the conflicting branch and those above it are
          left as they were. No work is lost.
        </Faq>
        <Faq q="Will this change my commit history?">
          Rebase rewrites commit hashes (the content stays the same). If you&apos;ve already pushed these branches,
          you&apos;ll need to force-push after syncing. This is normal for stacked PR workflows.
        </Faq>
        <Faq q="What if I get a conflict?">
          The sync stops at the conflicting branch and leaves it unchanged. Rebase that branch by hand from the stack view and
          resolve the conflict in the merge conflict editor, then run sync again to continue with the remaining branches.
        </Faq>
      </div>
    </div>
  );
}

function StepIcon({ action }: { action: string }) {
  if (action === "skip") return <CheckCircle2 className="size-4 text-green-600" />;
  if (action === "rebase") return <RefreshCw className="size-4 text-blue-600" />;
  if (action === "conflict") return <XCircle className="size-4 text-red-600" />;
  if (action === "waiting") return <Clock className="size-4 text-muted-foreground" />;
  return <span className="size-4" />;
}

function Faq({ q, children }: { q: string; children: ReactNode }) {
  return (
    <div>
      <div className="font-medium">{q}</div>
      <div className="text-muted-foreground">{children}</div>
    </div>
  );
}
