import { Check, TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { errorMessage } from "@/lib/errors";
import { checkBranchSafety } from "@/data/branches";
import { emit } from "@/lib/ipc";
import { runMutation } from "@/lib/mutation";
import type { BranchRow, BranchSafetyReport } from "@/lib/types";
import { FetchToLook, keptForCommits } from "./FetchToLook";
import { CheckRow, ErrorBox, Note, SubmitFooter } from "./parts";
import { useDialogSubmit } from "./submit";

export interface DeleteBranchDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  repoPath: string;
  branch: string;
  row: BranchRow | null;
  onDeleted?: () => void;
}

/** Safe by the report, yet merged nowhere: its only other copy is the remote one. */
export function isRemoteOnlySafe(report: BranchSafetyReport): boolean {
  return (
    report.riskLevel === "safe" &&
    !report.mergedIntoHead &&
    (report.mergedInto ?? []).length === 0 &&
    (report.squashMergedInto ?? []).length === 0 &&
    (report.existsOnRemote || report.hasUpstream)
  );
}

/** The level the dialog shows: deleting the remote copy of such a branch loses its work. */
export function shownLevel(report: BranchSafetyReport, deleteRemote: boolean): BranchSafetyReport["riskLevel"] {
  return isRemoteOnlySafe(report) && deleteRemote ? "unsafe" : report.riskLevel;
}

export function deleteButtonText(level: BranchSafetyReport["riskLevel"]): string | null {
  switch (level) {
    case "protected":
      return null;
    case "unsafe":
      return "Force Delete";
    case "caution":
      return "Delete Anyway";
    default:
      return "Delete";
  }
}

export function DeleteBranchDialog(props: DeleteBranchDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className="sm:max-w-md">{props.open && <DeleteBranchBody {...props} />}</DialogContent>
    </Dialog>
  );
}

function DeleteBranchBody({ onOpenChange, repoPath, branch, row, onDeleted }: DeleteBranchDialogProps) {
  const [report, setReport] = useState<BranchSafetyReport | null>(null);
  const [deleteRemote, setDeleteRemote] = useState(false);
  // Counts the fetches made from the dialog: after one, the report is read again.
  const [fetches, setFetches] = useState(0);
  const { running, error, setError, failure, run } = useDialogSubmit();

  useEffect(() => {
    let live = true;
    checkBranchSafety(repoPath, branch).then(
      (r) => live && setReport(r),
      (e: unknown) => live && setError(errorMessage(e)),
    );
    return () => {
      live = false;
    };
  }, [repoPath, branch, setError, fetches]);

  const level = report ? shownLevel(report, deleteRemote) : null;
  const remoteOnly = report ? isRemoteOnlySafe(report) : false;
  const hasUpstream = report ? report.hasUpstream : (row?.hasRemote ?? false);
  const offerRemote = hasUpstream || report?.existsOnRemote === true;
  const buttonText = level ? deleteButtonText(level) : "Delete";
  const b = <strong className="text-foreground">{branch}</strong>;

  const submit = () =>
    run(async () => {
      await runMutation(
        {
          command: "delete_branch",
          repoPath,
          invalidate: ["sidebar-core", "log", "status", "stacks"],
          errorTitle: "Delete branch failed",
          // The dialog stays open and shows the failure itself.
          suppressErrorToast: () => true,
        },
        { repoPath, branch, force: true, deleteRemote },
      );
      void emit("branch-removed", { branch }).catch(() => {});
      if (deleteRemote) {
        void emit("remote-branch-removed", { remote: row?.trackingRemote ?? "origin", branch }).catch(() => {});
      }
      onOpenChange(false);
      onDeleted?.();
    });

  return (
    <>
      <DialogHeader>
        <DialogTitle>Delete branch</DialogTitle>
        <DialogDescription asChild>
          <div>
            {level === null ? (
              <span className="flex items-center gap-2">
                <Spinner className="size-3.5" /> Checking branch safety...
              </span>
            ) : level === "protected" ? (
              <span>{b} is a protected branch and cannot be deleted.</span>
            ) : level === "safe" ? (
              <span>{b} is safe to delete.</span>
            ) : level === "caution" ? (
              <span>{b} has a copy on the remote but the relationship is uncertain.</span>
            ) : (
              <span>{b} has unmerged changes that may be lost.</span>
            )}
          </div>
        </DialogDescription>
      </DialogHeader>
      {report && level && level !== "protected" && (
        <div className="grid gap-1.5 text-xs">
          {report.safeReasons.map((reason) => (
            <div key={`s:${reason}`} className="flex items-start gap-1.5">
              <Check className="mt-0.5 size-3.5 shrink-0 text-green-500" /> {reason}
            </div>
          ))}
          {(level === "unsafe" || level === "caution") &&
            report.risks.map((risk) => (
              <div key={`r:${risk}`} className="flex items-start gap-1.5">
                <TriangleAlert className="mt-0.5 size-3.5 shrink-0 text-amber-500" /> {risk}
              </div>
            ))}
          {remoteOnly && !deleteRemote && <Note>The remote branch will be preserved. Your work is safe.</Note>}
          {level === "unsafe" && (
            <Note>
              This will use force delete (<code className="font-mono">git branch -D</code>).
            </Note>
          )}
        </div>
      )}
      {report && level !== "protected" && (
        <div className="grid gap-1.5">
          {offerRemote ? (
            <>
              <CheckRow checked={deleteRemote} onChange={setDeleteRemote} disabled={running}>
                Also delete the remote branch
              </CheckRow>
              {!report.hasUpstream && report.existsOnRemote && (
                <Note>A same-named branch exists on remote but no tracking is configured</Note>
              )}
              {deleteRemote && remoteOnly && (
                <Note tone="warning">This branch is not merged. Deleting the remote will remove the only remaining copy.</Note>
              )}
            </>
          ) : (
            <Note>This branch has no remote tracking branch</Note>
          )}
          {hasUpstream && report.aheadOfUpstream > 0 && (
            <Note>
              {report.aheadOfUpstream}
              {report.aheadOfUpstream === 1 ? " commit" : " commits"} ahead of upstream
            </Note>
          )}
        </div>
      )}
      <ErrorBox message={error} />
      <FetchToLook key={String(keptForCommits(failure)?.remoteTip)} repoPath={repoPath} failure={failure} onFetched={() => setFetches((n) => n + 1)} />
      <SubmitFooter onCancel={() => onOpenChange(false)} variant="destructive" disabled={report === null || running} onSubmit={submit}>
        {buttonText === null ? null : running ? "Deleting..." : buttonText}
      </SubmitFooter>
    </>
  );
}
