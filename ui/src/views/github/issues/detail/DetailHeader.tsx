// The issue pane's top bar: back, the state badge, and the edit/branch/close/open-on-GitHub actions.

import { ArrowLeft, CheckCircle2, CircleDot, ExternalLink } from "lucide-react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { IssueBranchButton } from "../IssueBranchButton";
import type { IssueActions } from "./useIssueActions";

interface Props {
  repoPath: string;
  open: boolean;
  archived: boolean;
  actions: IssueActions;
  onBack: () => void;
  onOpenOnGithub: () => void;
}

export function DetailHeader({ repoPath, open, archived, actions: a, onBack, onOpenOnGithub }: Props) {
  return (
    <div className="flex items-center gap-2 border-b border-border px-3 py-2">
      <Button variant="ghost" size="sm" className="h-7 text-[12px]" onClick={onBack}>
        <ArrowLeft className="size-3.5" />
        Back
      </Button>
      <span
        data-testid="issue-state-badge"
        className={cn("flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium text-white", open ? "bg-green-600" : "bg-purple-500")}
      >
        {open ? <CircleDot className="size-3" /> : <CheckCircle2 className="size-3" />}
        {open ? "Open" : "Closed"}
      </span>
      <div className="flex-1" />
      {a.editing ? (
        <>
          <Button variant="outline" size="sm" className="h-7 text-[12px]" onClick={() => a.setEditing(false)}>
            Cancel
          </Button>
          <Button size="sm" className="h-7 text-[12px]" disabled={a.saving || !a.title.trim()} onClick={() => void a.save()}>
            Save
          </Button>
        </>
      ) : (
        <Button variant="outline" size="sm" className="h-7 text-[12px]" onClick={a.startEditing}>
          Edit
        </Button>
      )}
      <IssueBranchButton repoPath={repoPath} busy={a.branching} onCreate={(start) => void a.createBranch(start)} />
      <Button
        variant="outline"
        size="sm"
        className={cn("h-7 text-[12px]", open ? "text-red-600" : "text-green-600")}
        disabled={a.closing || archived}
        onClick={() => void a.setState()}
      >
        {open ? "Close issue" : "Reopen issue"}
      </Button>
      <Button variant="ghost" size="sm" className="h-7 px-2" title="View on GitHub" aria-label="View on GitHub" onClick={onOpenOnGithub}>
        <ExternalLink className="size-3.5" />
      </Button>
    </div>
  );
}
