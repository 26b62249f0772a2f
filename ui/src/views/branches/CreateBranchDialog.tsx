import { useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { branchCreatedBeforeFailure, createBranch } from "@/data/branches";
import { announceMutation } from "@/lib/refresh";
import type { BranchRow } from "@/lib/types";
import { EMPTY_NAME_PARTS, NameFields, nameOutcome, useNextStoryId } from "./NameFields";
import type { GitflowConfig, NameParts } from "./naming";
import { CheckRow, ErrorBox, Field, NativeSelect, SubmitFooter } from "./parts";
import { useDialogSubmit } from "./submit";

export interface CreateBranchDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  repoPath: string;
  source: string;
  branches: readonly BranchRow[];
  gitflow: GitflowConfig | null;
  onCreated?: () => void;
}

export function CreateBranchDialog(props: CreateBranchDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className="sm:max-w-md">
        {/* The body mounts on every opening, so each opening starts from the defaults. */}
        {props.open && <CreateBranchBody {...props} />}
      </DialogContent>
    </Dialog>
  );
}

function CreateBranchBody({ onOpenChange, repoPath, source: initialSource, branches, gitflow, onCreated }: CreateBranchDialogProps) {
  const [parts, setParts] = useState<NameParts>(EMPTY_NAME_PARTS);
  const [source, setSource] = useState(initialSource);
  const [checkout, setCheckout] = useState(true);
  const { running, error, run } = useDialogSubmit();
  const nextStoryId = useNextStoryId(repoPath);
  // The branch made before the switch to it failed: the lists then hold it, and the dialog's
  // own name check must not turn its own creation into "already exists".
  const [made, setMade] = useState<string | null>(null);
  const names = branches.map((b) => b.name);
  const taken = made === null ? names : names.filter((n) => n !== made);
  const { name, error: nameError } = nameOutcome(parts, gitflow, taken);
  const canCreate = name !== "" && name !== made && nameError === null && !running;
  const sources = names.includes(source) ? branches : [{ name: source, current: false } as BranchRow, ...branches];

  const submit = async () => {
    if (!canCreate) return;
    await run(async () => {
      try {
        await createBranch({ repoPath, name, source, checkout });
      } catch (e) {
        // Made, but not checked out: the lists take the new branch while the dialog says which step failed.
        const created = branchCreatedBeforeFailure(e);
        if (created !== null) {
          setMade(created);
          void announceMutation(repoPath);
          onCreated?.();
        }
        throw e;
      }
      void announceMutation(repoPath);
      onCreated?.();
      onOpenChange(false);
    });
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Create Branch</DialogTitle>
        <DialogDescription>
          {gitflow
            ? "Create a new Gitflow branch with the correct base branch and prefix."
            : "Create a new branch with naming conventions or a free-form name."}
        </DialogDescription>
      </DialogHeader>
      <NameFields
        parts={parts}
        onChange={setParts}
        gitflow={gitflow}
        allowRelease={gitflow !== null}
        nextStoryId={nextStoryId}
        existing={taken}
        onEnter={() => void submit()}
      />
      <Field label="Source branch" htmlFor="branch-source">
        <NativeSelect id="branch-source" value={source} onChange={setSource}>
          {sources.map((b) => (
            <option key={b.name} value={b.name}>
              {b.current ? `${b.name} (current)` : b.name}
            </option>
          ))}
        </NativeSelect>
      </Field>
      <CheckRow checked={checkout} onChange={setCheckout}>
        Switch to new branch after creation
      </CheckRow>
      <ErrorBox message={error} />
      <SubmitFooter onCancel={() => onOpenChange(false)} disabled={!canCreate} onSubmit={submit}>
        Create Branch
      </SubmitFooter>
    </>
  );
}
