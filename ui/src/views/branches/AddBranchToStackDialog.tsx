import { useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { branchCreatedBeforeFailure, createBranch, updateStack } from "@/data/branches";
import { announceMutation } from "@/lib/refresh";
import type { BranchRow, StackRow } from "@/lib/types";
import { EMPTY_NAME_PARTS, NameFields, nameOutcome, useNextStoryId } from "./NameFields";
import type { NameParts } from "./naming";
import { CheckRow, ErrorBox, Field, NativeSelect, Note, SubmitFooter } from "./parts";
import { useDialogSubmit } from "./submit";

export interface AddBranchToStackDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  repoPath: string;
  stack: StackRow | null;
  branches: readonly BranchRow[];
  onAdded?: () => void;
}

/** The stack's branches with `branch` right after `after`; at the bottom when `after` is the base. */
export function insertIntoStack(stack: StackRow, branch: string, after: string): string[] {
  const list = stack.branches.filter((b) => b !== branch);
  const at = list.indexOf(after);
  return at < 0 ? [branch, ...list] : [...list.slice(0, at + 1), branch, ...list.slice(at + 1)];
}

export function AddBranchToStackDialog(props: AddBranchToStackDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className="sm:max-w-md">{props.open && props.stack && <AddBody {...props} stack={props.stack} />}</DialogContent>
    </Dialog>
  );
}

function AddBody({ onOpenChange, repoPath, stack, branches, onAdded }: AddBranchToStackDialogProps & { stack: StackRow }) {
  const top = stack.branches.at(-1) ?? stack.base;
  const [mode, setMode] = useState<"existing" | "new">("existing");
  const [chosen, setChosen] = useState("");
  const [after, setAfter] = useState(top);
  const [parts, setParts] = useState<NameParts>(EMPTY_NAME_PARTS);
  const [checkout, setCheckout] = useState(true);
  const { running, error, run } = useDialogSubmit();
  const nextStoryId = useNextStoryId(repoPath);
  const names = branches.map((b) => b.name);
  const candidates = branches.filter((b) => b.name !== stack.base && !stack.branches.includes(b.name));
  const { name, error: nameError } = nameOutcome(parts, null, names);
  const chain = [stack.base, ...stack.branches];
  const chainLabel = (b: string) => (b === top ? `${b} (top of stack)` : b === stack.base ? `${b} (stack base)` : b);
  const enabled = !running && (mode === "existing" ? chosen !== "" : name !== "" && nameError === null);

  const submit = async () => {
    if (!enabled) return;
    await run(async () => {
      if (mode === "existing") {
        await updateStack(repoPath, stack.name, insertIntoStack(stack, chosen, after));
      } else {
        // A branch made whose checkout failed still joins the stack; the dialog then shows why it was not checked out.
        let switchFailure: unknown = null;
        try {
          await createBranch({ repoPath, name, source: after, checkout });
        } catch (e) {
          if (branchCreatedBeforeFailure(e) === null) throw e;
          switchFailure = e;
        }
        await updateStack(repoPath, stack.name, insertIntoStack(stack, name, after));
        void announceMutation(repoPath);
        if (switchFailure !== null) {
          onAdded?.();
          throw switchFailure;
        }
      }
      onAdded?.();
      onOpenChange(false);
    });
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Add Branch to Stack</DialogTitle>
        <DialogDescription>
          Add a branch to the <strong className="text-foreground">{stack.name}</strong> stack.
        </DialogDescription>
      </DialogHeader>
      <Field label="How do you want to add a branch?">
        <RadioGroup value={mode} onValueChange={(v) => setMode(v as "existing" | "new")} className="grid gap-1.5">
          <label className="flex items-center gap-2 text-xs">
            <RadioGroupItem value="existing" /> Add an existing branch
          </label>
          <label className="flex items-center gap-2 text-xs">
            <RadioGroupItem value="new" /> Create a new branch
          </label>
        </RadioGroup>
      </Field>
      {mode === "existing" ? (
        <>
          <Field label="Branch to add" htmlFor="stack-add-branch">
            {candidates.length === 0 ? (
              <Note>All local branches are already in this stack</Note>
            ) : (
              <NativeSelect id="stack-add-branch" value={chosen} onChange={setChosen}>
                <option value="" disabled>
                  Choose a branch
                </option>
                {candidates.map((b) => (
                  <option key={b.name} value={b.name}>
                    {b.current ? `${b.name} (current)` : b.name}
                  </option>
                ))}
              </NativeSelect>
            )}
          </Field>
          <Field label="Insert after" htmlFor="stack-insert-after">
            <NativeSelect id="stack-insert-after" value={after} onChange={setAfter}>
              {chain.map((b) => (
                <option key={b} value={b}>
                  {chainLabel(b)}
                </option>
              ))}
            </NativeSelect>
          </Field>
          <Note>The branch will be added to the stack's dependency chain. Cascade rebase will include it when syncing the stack.</Note>
        </>
      ) : (
        <>
          <NameFields
            parts={parts}
            onChange={setParts}
            gitflow={null}
            allowRelease={false}
            nextStoryId={nextStoryId}
            existing={names}
            onEnter={() => void submit()}
          />
          <Field label="Branch from" htmlFor="stack-branch-from" hint="New branch will be inserted after this branch in the stack.">
            <NativeSelect id="stack-branch-from" value={after} onChange={setAfter}>
              {chain.map((b) => (
                <option key={b} value={b}>
                  {chainLabel(b)}
                </option>
              ))}
            </NativeSelect>
          </Field>
          <CheckRow checked={checkout} onChange={setCheckout}>
            Switch to new branch after creation
          </CheckRow>
        </>
      )}
      <ErrorBox message={error} />
      <SubmitFooter onCancel={() => onOpenChange(false)} disabled={!enabled} onSubmit={submit}>
        {mode === "existing" ? "Add to Stack" : "Create & Add to Stack"}
      </SubmitFooter>
    </>
  );
}
