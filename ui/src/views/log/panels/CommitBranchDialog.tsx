import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { createBranch } from "@/data/branches";
import { errorMessage, notifySuccess, reportError } from "@/lib/errors";
import { announceMutation } from "@/lib/refresh";
import { CheckRow } from "@/views/branches/parts";
import type { BannerState } from "./ResultBanner";

export interface BranchTarget {
  hash: string;
  shortHash: string;
}

/** "Create Branch" at one commit, e.g. one the reflog still knows after it left every branch. */
export function CommitBranchDialog({
  repoPath,
  target,
  onClose,
  onResult,
}: {
  repoPath: string;
  target: BranchTarget | null;
  onClose: () => void;
  onResult: (banner: BannerState) => void;
}) {
  return (
    <Dialog open={target !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-md">
        {target && <Body repoPath={repoPath} target={target} onClose={onClose} onResult={onResult} />}
      </DialogContent>
    </Dialog>
  );
}

function Body({
  repoPath,
  target,
  onClose,
  onResult,
}: {
  repoPath: string;
  target: BranchTarget;
  onClose: () => void;
  onResult: (banner: BannerState) => void;
}) {
  const [name, setName] = useState("");
  const [checkout, setCheckout] = useState(true);
  const [running, setRunning] = useState(false);
  const trimmed = name.trim();

  const submit = async () => {
    if (trimmed === "" || running) return;
    setRunning(true);
    try {
      await createBranch({ repoPath, name: trimmed, source: target.hash, checkout });
      onResult({
        success: true,
        message: `Created branch ${trimmed} at ${target.shortHash}${checkout ? " (checked out)" : ""}`,
      });
      notifySuccess("Branch created", `${trimmed} at ${target.shortHash}`);
      void announceMutation(repoPath);
    } catch (error) {
      onResult({ success: false, message: `Branch creation failed: ${errorMessage(error)}` });
      reportError("Branch creation failed", error);
    } finally {
      setRunning(false);
      onClose();
    }
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Create Branch</DialogTitle>
        <DialogDescription>Create a new branch from commit {target.shortHash}</DialogDescription>
      </DialogHeader>
      <div className="grid gap-3">
        <label className="grid gap-1.5">
          <span className="text-xs font-medium">Branch Name</span>
          <Input
            autoFocus
            value={name}
            placeholder="feature/my-feature"
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && trimmed !== "") void submit();
            }}
          />
        </label>
        <CheckRow checked={checkout} onChange={setCheckout}>
          Switch to new branch after creation
        </CheckRow>
      </div>
      <DialogFooter>
        <Button variant="outline" size="sm" onClick={onClose} disabled={running}>
          Cancel
        </Button>
        <Button size="sm" onClick={() => void submit()} disabled={trimmed === "" || running}>
          Create Branch
        </Button>
      </DialogFooter>
    </>
  );
}
