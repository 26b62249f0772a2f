// The change-upstream confirmation and the finish-hotfix dialog.

import { useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { defaultTagName, finishHotfix, hotfixVersion } from "./gitflow";
import { Field, Note, SubmitFooter } from "./parts";

export interface UpstreamChange {
  branch: string;
  remote: string;
  remoteBranch: string;
}

export function ChangeUpstreamDialog({
  change,
  onCancel,
  onConfirm,
}: {
  change: UpstreamChange | null;
  onCancel: () => void;
  onConfirm: (change: UpstreamChange) => void;
}) {
  return (
    <Dialog open={change !== null} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent className="sm:max-w-md">
        {change && (
          <>
            <DialogHeader>
              <DialogTitle>Change tracking branch</DialogTitle>
              <DialogDescription>
                <strong className="text-foreground">{change.branch}</strong> already tracks a remote branch. Change its upstream to{" "}
                <strong className="text-foreground">
                  {change.remote}/{change.remoteBranch}
                </strong>
                ?
              </DialogDescription>
            </DialogHeader>
            <Note>
              This will update the remote tracking configuration. Push and pull operations will target the new upstream.
            </Note>
            <SubmitFooter onCancel={onCancel} onSubmit={() => onConfirm(change)}>
              Change Upstream
            </SubmitFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}

export function FinishHotfixDialog({
  repoPath,
  branch,
  hotfixPrefix,
  onClose,
}: {
  repoPath: string;
  /** The hotfix branch; null keeps the dialog closed. */
  branch: string | null;
  hotfixPrefix: string | undefined;
  onClose: () => void;
}) {
  return (
    <Dialog open={branch !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-md">
        {branch !== null && <FinishHotfixBody repoPath={repoPath} branch={branch} hotfixPrefix={hotfixPrefix} onClose={onClose} />}
      </DialogContent>
    </Dialog>
  );
}

function FinishHotfixBody({
  repoPath,
  branch,
  hotfixPrefix,
  onClose,
}: {
  repoPath: string;
  branch: string;
  hotfixPrefix: string | undefined;
  onClose: () => void;
}) {
  const version = hotfixVersion(branch, hotfixPrefix);
  const [tagName, setTagName] = useState(defaultTagName(version));
  const [tagMessage, setTagMessage] = useState(`Hotfix ${version}`);
  const [running, setRunning] = useState(false);

  const submit = async () => {
    setRunning(true);
    // A refusal keeps the dialog open, so the tag can be changed and tried again.
    const done = await finishHotfix(repoPath, branch, tagName.trim(), tagMessage);
    setRunning(false);
    if (done) onClose();
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Finish Hotfix</DialogTitle>
        <DialogDescription>
          Merge <strong className="text-foreground">{branch}</strong> into production and develop, then create a tag.
        </DialogDescription>
      </DialogHeader>
      <Field label="Tag name" htmlFor="hotfix-tag">
        <Input id="hotfix-tag" placeholder="v1.2.1" value={tagName} onChange={(e) => setTagName(e.target.value)} />
      </Field>
      <Field
        htmlFor="hotfix-message"
        label={
          <>
            Tag message <span className="font-normal text-muted-foreground">(optional)</span>
          </>
        }
      >
        <Input id="hotfix-message" placeholder="Hotfix release" value={tagMessage} onChange={(e) => setTagMessage(e.target.value)} />
      </Field>
      <SubmitFooter onCancel={onClose} disabled={running || tagName.trim() === ""} onSubmit={submit}>
        Finish Hotfix
      </SubmitFooter>
    </>
  );
}
