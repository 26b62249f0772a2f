// Adding, renaming, re-pointing and removing remotes.

import { useEffect, useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { addRemote, readRemoteUrl, removeRemote, renameRemote, setRemoteUrl } from "@/data/branches";
import { errorMessage } from "@/lib/errors";
import { CheckRow, Field, SubmitFooter } from "@/views/branches/parts";

export type RemoteDialogMode = { mode: "add" } | { mode: "rename"; name: string } | { mode: "edit"; name: string };

const TITLES = { add: "Add Remote", rename: "Rename Remote", edit: "Edit Remote URL" } as const;
const SUBMIT = { add: "Add Remote", rename: "Rename", edit: "Save URL" } as const;

interface Props {
  repoPath: string;
  dialog: RemoteDialogMode | null;
  onClose: () => void;
  /** After a change: reload the branch lists. */
  onChanged: () => void;
  onError: (message: string | null) => void;
}

export function RemoteDialog(props: Props) {
  return (
    <Dialog open={props.dialog !== null} onOpenChange={(open) => !open && props.onClose()}>
      <DialogContent className="sm:max-w-md">{props.dialog && <RemoteBody {...props} dialog={props.dialog} />}</DialogContent>
    </Dialog>
  );
}

function RemoteBody({ repoPath, dialog, onClose, onChanged, onError }: Props & { dialog: RemoteDialogMode }) {
  const [name, setName] = useState("");
  const [second, setSecond] = useState("");
  const [fetchAfter, setFetchAfter] = useState(true);
  const [busy, setBusy] = useState(false);
  const editName = dialog.mode === "edit" ? dialog.name : null;

  useEffect(() => {
    if (editName === null) return;
    let live = true;
    readRemoteUrl(repoPath, editName).then(
      (url) => live && setSecond(typeof url === "string" ? url : ""),
      () => live && setSecond(""),
    );
    return () => {
      live = false;
    };
  }, [repoPath, editName]);

  const disabled = busy || second.trim() === "" || (dialog.mode === "add" && name.trim() === "");

  const submit = async () => {
    if (disabled) return;
    setBusy(true);
    try {
      if (dialog.mode === "add") await addRemote({ repoPath, name: name.trim(), url: second.trim(), fetchAfter });
      else if (dialog.mode === "rename") await renameRemote({ repoPath, oldName: dialog.name, newName: second.trim() });
      else await setRemoteUrl({ repoPath, name: dialog.name, url: second.trim() });
      onChanged();
      onClose();
    } catch (e) {
      onError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>{TITLES[dialog.mode]}</DialogTitle>
        <DialogDescription>
          {dialog.mode === "add"
            ? "Add a new remote repository."
            : `${dialog.mode === "rename" ? "Rename remote " : "Change the URL for remote "}"${dialog.name}".`}
        </DialogDescription>
      </DialogHeader>
      {dialog.mode === "add" && (
        <Field label="Name" htmlFor="remote-name">
          <Input id="remote-name" autoFocus placeholder="upstream" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
      )}
      <Field label={dialog.mode === "rename" ? "New Name" : "URL"} htmlFor="remote-second">
        <Input
          id="remote-second"
          autoFocus={dialog.mode !== "add"}
          placeholder={dialog.mode === "rename" ? "new-name" : "git@github.com:owner/repository.git"}
          value={second}
          onChange={(e) => setSecond(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </Field>
      {dialog.mode === "add" && (
        <CheckRow checked={fetchAfter} onChange={setFetchAfter}>
          Fetch after adding
        </CheckRow>
      )}
      <SubmitFooter onCancel={onClose} disabled={disabled} onSubmit={submit}>
        {SUBMIT[dialog.mode]}
      </SubmitFooter>
    </>
  );
}

export function RemoveRemoteDialog({
  repoPath,
  name,
  onClose,
  onChanged,
  onError,
}: {
  repoPath: string;
  name: string | null;
  onClose: () => void;
  onChanged: () => void;
  onError: (message: string | null) => void;
}) {
  const remove = async () => {
    if (name === null) return;
    onClose();
    try {
      await removeRemote(repoPath, name);
      onChanged();
    } catch (e) {
      onError(errorMessage(e));
    }
  };
  return (
    <Dialog open={name !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Remove Remote</DialogTitle>
          <DialogDescription>
            {`Are you sure you want to remove the remote "${name ?? ""}"? This will remove all remote-tracking branches for this remote.`}
          </DialogDescription>
        </DialogHeader>
        <SubmitFooter onCancel={onClose} variant="destructive" onSubmit={remove}>
          Remove
        </SubmitFooter>
      </DialogContent>
    </Dialog>
  );
}
