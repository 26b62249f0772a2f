// The detail's head: the bar of actions with the state badge, then the title (editable while
// the pull request is open), its branches and author, and its size and age.

import { ArrowLeft, ExternalLink, Pencil, X } from "lucide-react";
import { openUrl } from "@/lib/ipc";
import type { PullRequestRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { MergeButton } from "./MergeBox";
import { isOpenableUrl, openDuration, when, type DetailActions, type MergeButtonLook, type PrStateBadge } from "./rules";
import type { MergeChoice } from "./useMergeChoice";
import type { PrActions } from "./usePrActions";

export function PrActionBar({
  record,
  badge,
  actions,
  look,
  choice,
  act,
  archived,
  onBack,
}: {
  record: PullRequestRow;
  badge: PrStateBadge;
  actions: DetailActions;
  look: MergeButtonLook;
  choice: MergeChoice;
  act: PrActions;
  archived: boolean;
  onBack: () => void;
}) {
  const plain = "rounded border border-border px-2 py-1 hover:bg-muted disabled:opacity-50";
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-border px-4 py-2 text-[12px]">
      <button type="button" className="inline-flex items-center gap-1 rounded px-2 py-1 hover:bg-muted" onClick={onBack}>
        <ArrowLeft className="size-3.5" /> Back
      </button>
      <div className="flex-1" />
      {actions.merge && (
        <MergeButton
          look={look}
          choice={choice}
          methodMenu={actions.methodMenu}
          merging={act.merging}
          archived={archived}
          onMerge={() => void act.merge()}
        />
      )}
      {actions.deleteBranch && (
        <button type="button" disabled={act.deleting} className={plain} onClick={() => void act.deleteBranch()}>
          Delete branch
        </button>
      )}
      {actions.branchDeleted && <span className="rounded bg-muted px-2 py-0.5 text-muted-foreground">Branch deleted</span>}
      {actions.autoMerge && (
        <button
          type="button"
          disabled={act.autoBusy || archived}
          title={
            record.autoMerge
              ? `Auto-merge enabled (${record.autoMerge.mergeMethod}) by ${record.autoMerge.enabledBy}. Click to disable.`
              : `Auto-merge via ${choice.chosen} when all checks pass`
          }
          className={cn(
            "rounded border px-2 py-1 disabled:opacity-50",
            record.autoMerge ? "border-green-600 text-green-600" : "border-border hover:bg-muted",
          )}
          onClick={() => void act.toggleAutoMerge()}
        >
          {record.autoMerge ? "Auto-merge on" : "Enable auto-merge"}
        </button>
      )}
      {actions.ready && (
        <button type="button" disabled={act.stateBusy || archived} className={plain} onClick={() => void act.markReady()}>
          Ready for review
        </button>
      )}
      {actions.close && (
        <button type="button" disabled={act.stateBusy || archived} className={plain} onClick={() => void act.close()}>
          Close PR
        </button>
      )}
      {actions.reopen && (
        <button type="button" disabled={act.stateBusy || archived} className={plain} onClick={() => void act.reopen()}>
          Reopen PR
        </button>
      )}
      {isOpenableUrl(record.url) && (
        <button
          type="button"
          className="inline-flex items-center gap-1 rounded px-2 py-1 hover:bg-muted"
          onClick={() => void openUrl(record.url).catch(() => {})}
        >
          <ExternalLink className="size-3.5" /> View on GitHub
        </button>
      )}
      <span
        data-testid="pr-state-badge"
        className={cn(
          "rounded-full px-2 py-0.5 text-[11px] font-medium text-white",
          badge === "Open" ? "bg-green-600" : badge === "Merged" ? "bg-purple-600" : badge === "Draft" ? "bg-zinc-500" : "bg-red-600",
        )}
      >
        {badge}
      </span>
    </div>
  );
}

export function PrTitle({
  pr,
  fullPr,
  record,
  badge,
  editable,
  title,
  now,
  unread = false,
}: {
  pr: PullRequestRow;
  fullPr: PullRequestRow | null;
  /** The full record could not be read: its numbers are not coming. */
  unread?: boolean;
  record: PullRequestRow;
  badge: PrStateBadge;
  editable: boolean;
  title: PrActions["title"];
  now: number;
}) {
  const additions = fullPr?.additions ?? pr.additions;
  const deletions = fullPr?.deletions ?? pr.deletions;
  const files = fullPr?.changedFiles ?? pr.changedFiles;
  return (
    <>
      {title.editing ? (
        <div className="flex items-center gap-2">
          <input
            autoFocus
            className="flex-1 rounded border border-border bg-background px-2 py-1 text-[16px]"
            placeholder="Pull request title"
            value={title.text}
            onChange={(e) => title.setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void title.save();
              if (e.key === "Escape") title.cancel();
            }}
          />
          <button
            type="button"
            disabled={title.saving || !title.text.trim() || title.text.trim() === pr.title}
            className="rounded bg-brand px-2 py-1 text-[12px] text-white disabled:opacity-50"
            onClick={() => void title.save()}
          >
            Save
          </button>
          <button type="button" aria-label="Cancel" className="rounded p-1 hover:bg-muted" onClick={title.cancel}>
            <X className="size-3.5" />
          </button>
        </div>
      ) : (
        <h2 className="group flex items-center gap-2 text-[16px] font-semibold">
          <span>
            {pr.title} <span className="font-normal text-muted-foreground">#{pr.number}</span>
          </span>
          {editable && (
            <button
              type="button"
              title="Edit title"
              aria-label="Edit title"
              className="invisible rounded p-1 hover:bg-muted group-hover:visible"
              onClick={title.start}
            >
              <Pencil className="size-3.5" />
            </button>
          )}
        </h2>
      )}

      <div className="text-[12px] text-muted-foreground">
        <span className="font-mono">{pr.headRefName}</span> → <span className="font-mono">{pr.baseRefName}</span> · by{" "}
        {pr.author?.login} · {when(pr.createdAt)}
      </div>

      <div className="flex flex-wrap items-center gap-3 text-[12px]">
        {additions > 0 || deletions > 0 || files > 0 ? (
          <>
            <span className="text-green-600">+{additions}</span>
            <span className="text-red-600">−{deletions}</span>
            <span>
              {files} {files === 1 ? "file" : "files"}
            </span>
          </>
        ) : !fullPr && !unread ? (
          <span className="text-muted-foreground">Loading stats…</span>
        ) : null}
        {badge === "Merged" && <span className="text-muted-foreground">Merged {when(record.mergedAt)}</span>}
        {(badge === "Open" || badge === "Draft") && (
          <span className="text-muted-foreground">Open for {openDuration(now - Date.parse(pr.createdAt))}</span>
        )}
      </div>
    </>
  );
}
