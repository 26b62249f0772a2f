import { useEffect, useRef, useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { runMutation } from "@/lib/mutation";
import type { BranchRow } from "@/lib/types";
import { checkRename } from "./naming";
import { FetchToLook, keptForCommits } from "./FetchToLook";
import { CheckRow, ErrorBox, Field, Note, SubmitFooter } from "./parts";
import { useDialogSubmit } from "./submit";

export interface RenameBranchDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  repoPath: string;
  branch: string;
  row: BranchRow | null;
  onRenamed?: () => void;
}

export function RenameBranchDialog(props: RenameBranchDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className="sm:max-w-md">{props.open && <RenameBranchBody {...props} />}</DialogContent>
    </Dialog>
  );
}

function RenameBranchBody({ onOpenChange, repoPath, branch, row, onRenamed }: RenameBranchDialogProps) {
  const [name, setName] = useState(branch);
  const [renameRemote, setRenameRemote] = useState(true);
  const { running, error, setError, failure, run } = useDialogSubmit();
  const input = useRef<HTMLInputElement>(null);
  const hasRemote = row?.hasRemote === true;

  useEffect(() => {
    const t = window.setTimeout(() => {
      input.current?.focus();
      input.current?.select();
    }, 50);
    return () => window.clearTimeout(t);
  }, []);

  const submit = async () => {
    if (running) return;
    const check = checkRename(branch, name);
    if (check.kind === "unchanged") {
      onOpenChange(false);
      return;
    }
    if (check.kind === "error") {
      setError(check.message);
      return;
    }
    // Editing the name is what clears the last failure here.
    await run(
      async () => {
        await runMutation(
          // The dialog stays open and shows the failure itself.
          { command: "rename_branch", repoPath, invalidate: ["sidebar-core", "log", "status"], errorTitle: "Rename branch failed", suppressErrorToast: () => true },
          { repoPath, oldName: branch, newName: check.name, renameRemote: hasRemote && renameRemote },
        );
        onOpenChange(false);
        onRenamed?.();
      },
      { keepError: true },
    );
  };

  const blank = name.trim() === "";
  const unchanged = name.trim() === branch;

  return (
    <>
      <DialogHeader>
        <DialogTitle>Rename branch</DialogTitle>
        <DialogDescription>
          Rename <strong className="text-foreground">{branch}</strong> to a new name.
        </DialogDescription>
      </DialogHeader>
      <Field label="New name" htmlFor="rename-branch-name">
        <Input
          id="rename-branch-name"
          ref={input}
          placeholder="new-branch-name"
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </Field>
      {hasRemote && (
        <div className="grid gap-1.5">
          <CheckRow checked={renameRemote} onChange={setRenameRemote}>
            Also rename remote tracking branch
          </CheckRow>
          <Note>
            {renameRemote
              ? "This will push the new name to the remote, delete the old remote branch, and update tracking."
              : "The remote branch will keep its old name. You may need to update tracking manually."}
          </Note>
        </div>
      )}
      <ErrorBox message={error} />
      {error && <FetchToLook key={String(keptForCommits(failure)?.remoteTip)} repoPath={repoPath} failure={failure} />}
      <SubmitFooter onCancel={() => onOpenChange(false)} disabled={running || blank || unchanged} onSubmit={submit}>
        {running ? "Renaming..." : "Rename"}
      </SubmitFooter>
    </>
  );
}
