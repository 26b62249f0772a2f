// One open stack: its health and notices, its branches, and the actions on the whole stack.

import { Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { plural, submitLabel } from "./rules";
import { StackBranchList } from "./StackBranchList";
import { StackNotices } from "./StackNotices";
import type { StackViewState } from "./useStackView";

export function StackDetail({
  view,
  currentBranch,
  errorBox,
}: {
  view: StackViewState;
  currentBranch: string | null;
  errorBox: ReactNode;
}) {
  const { status, listLoading, submitting, describing } = view;
  const submitState = status ? submitLabel(status.branches, submitting) : null;
  const anyPr = status?.branches.some((b) => b.pr !== null) ?? false;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4 text-sm">
      {errorBox}
      {status === null || submitState === null ? (
        <div className="flex items-center gap-2 text-muted-foreground">
          <Spinner /> Checking stack health...
        </div>
      ) : (
        <>
          <StackNotices
            status={status}
            justSynced={view.justSynced}
            stopped={view.stopped}
            waterfall={view.waterfall}
            cascading={view.cascading}
            onDismissSynced={() => view.setJustSynced(false)}
            onManualRebase={() => void view.manualRebase()}
            onDismissStopped={() => view.setStopped(null)}
            onCascade={() => void view.cascade()}
          />
          <div className="text-xs text-muted-foreground">
            Base: {status.base} · {plural(status.branches.length, "branch", "branches")}
          </div>
          <div>
            <div className="font-semibold">Branches</div>
            <div className="text-xs text-muted-foreground">Each branch builds on the one above it. Drag to reorder, or hover to remove.</div>
          </div>
          <StackBranchList
            status={status}
            currentBranch={currentBranch}
            drag={view.drag}
            setDrag={view.setDrag}
            reorder={(from, to) => void view.reorder(from, to)}
            remove={(branch) => void view.removeBranch(branch)}
          />
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" disabled={status.health === "synced" || listLoading} onClick={() => void view.previewSync()}>
              {listLoading && <Spinner />}
              {status.health === "synced" ? "Stack is already synced" : "Preview sync..."}
            </Button>
            <Button size="sm" variant="brand" disabled={!submitState.enabled} onClick={() => void view.submit()}>
              {submitState.text}
            </Button>
            {anyPr && (
              <Button size="sm" variant="outline" disabled={describing} onClick={() => void view.updateDescriptions(false)}>
                {describing && <Spinner />}Update PR descriptions
              </Button>
            )}
            <Button size="sm" variant="ghost" className="text-red-600" onClick={() => void view.deleteStack()}>
              <Trash2 className="size-3.5" />
              Delete stack definition
            </Button>
          </div>
          <p className="text-xs text-muted-foreground">
            Deleting the stack only removes the definition. Your branches and PRs are not affected.
          </p>
        </>
      )}
    </div>
  );
}
