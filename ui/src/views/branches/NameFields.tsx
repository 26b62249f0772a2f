// The naming half of the create-branch and add-to-stack dialogs: free-form or type, story
// id and description, with the preview of the resulting name.

import { useEffect, useState, type KeyboardEvent } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { readNextStoryId } from "@/data/branches";
import { cn } from "@/lib/utils";
import {
  branchTypePrefix,
  composeBranchName,
  newBranchNameError,
  STORY_PREFIX,
  storyDigits,
  type BranchType,
  type GitflowConfig,
  type NameParts,
} from "./naming";
import { CheckRow, Field, NativeSelect } from "./parts";

export const EMPTY_NAME_PARTS: NameParts = {
  freeForm: false,
  freeFormName: "",
  type: "feature",
  storyDigits: "",
  description: "",
};

/** The next story id from the core, asked once per opening; null when it cannot say. */
export function useNextStoryId(repoPath: string): string | null {
  const [next, setNext] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    readNextStoryId(repoPath).then(
      (id) => live && setNext(typeof id === "string" ? id : null),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [repoPath]);
  return next;
}

/** The name, and why it cannot be created (null when it can, or when there is no name yet). */
export function nameOutcome(parts: NameParts, gitflow: GitflowConfig | null, existing: readonly string[]) {
  const name = composeBranchName(parts, gitflow);
  return { name, error: newBranchNameError(name, existing) };
}

interface Props {
  parts: NameParts;
  onChange: (parts: NameParts) => void;
  gitflow: GitflowConfig | null;
  /** Offers the release type (git-flow only). */
  allowRelease: boolean;
  nextStoryId: string | null;
  existing: readonly string[];
  onEnter: () => void;
}

export function NameFields({ parts, onChange, gitflow, allowRelease, nextStoryId, existing, onEnter }: Props) {
  const set = (fields: Partial<NameParts>) => onChange({ ...parts, ...fields });
  const { name, error } = nameOutcome(parts, gitflow, existing);
  const enter = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      onEnter();
    }
  };
  const types: BranchType[] = allowRelease ? ["feature", "bugfix", "hotfix", "release", "other"] : ["feature", "bugfix", "hotfix", "other"];
  const typeLabel = (t: BranchType) =>
    t === "other" ? "other (no prefix)" : gitflow ? `${branchTypePrefix(t, gitflow)}*` : t;
  const prefix = branchTypePrefix(parts.type, gitflow);
  const nextDigits = nextStoryId?.startsWith(STORY_PREFIX) ? nextStoryId.slice(STORY_PREFIX.length) : null;

  return (
    <div className="grid gap-3">
      <CheckRow checked={parts.freeForm} onChange={(freeForm) => set({ freeForm })}>
        Free-form name
      </CheckRow>
      {parts.freeForm ? (
        <Field label="Branch name" htmlFor="branch-free-name">
          <Input
            id="branch-free-name"
            autoFocus
            placeholder="feature/my-branch"
            value={parts.freeFormName}
            onChange={(e) => set({ freeFormName: e.target.value })}
            onKeyDown={enter}
          />
        </Field>
      ) : (
        <>
          <Field label="Branch type" htmlFor="branch-type">
            <NativeSelect id="branch-type" value={parts.type} onChange={(v) => set({ type: v as BranchType })}>
              {types.map((t) => (
                <option key={t} value={t}>
                  {typeLabel(t)}
                </option>
              ))}
            </NativeSelect>
          </Field>
          {parts.type !== "release" && parts.type !== "other" && (
            <Field
              htmlFor="branch-story"
              label={
                <>
                  Story ID <span className="font-normal text-muted-foreground">(optional)</span>
                </>
              }
            >
              <div className="flex items-center gap-2">
                <span className="font-mono text-xs text-muted-foreground">{STORY_PREFIX}</span>
                <Input
                  id="branch-story"
                  inputMode="numeric"
                  className="w-28"
                  placeholder={nextDigits ?? "0001"}
                  value={parts.storyDigits}
                  onChange={(e) => set({ storyDigits: storyDigits(e.target.value) })}
                  onKeyDown={enter}
                />
                {nextStoryId && nextDigits !== null && (
                  <Button type="button" variant="outline" size="sm" onClick={() => set({ storyDigits: nextDigits })}>
                    Use {nextStoryId}
                  </Button>
                )}
              </div>
            </Field>
          )}
          <Field
            htmlFor="branch-description"
            label={parts.type === "release" ? "Version" : "Description"}
            hint={
              parts.type === "release"
                ? "Enter version number (e.g. 1.2.0)"
                : parts.type === "other"
                  ? undefined
                  : "Auto-converted to kebab-case"
            }
          >
            <div className="flex items-center gap-1">
              {prefix !== "" && <span className="font-mono text-xs text-muted-foreground">{prefix}</span>}
              <Input
                id="branch-description"
                autoFocus
                placeholder={parts.type === "release" ? "1.2.0" : "my feature name"}
                value={parts.description}
                onChange={(e) => set({ description: e.target.value })}
                onKeyDown={enter}
              />
            </div>
          </Field>
        </>
      )}
      {name !== "" && (
        <div className="grid gap-1 rounded-md border border-border bg-muted/40 px-3 py-2">
          <span className="text-[11px] font-medium text-muted-foreground">Preview</span>
          <span className={cn("break-all font-mono text-xs", error && "text-destructive")} data-testid="branch-name-preview">
            {name}
          </span>
          {error && <span className="text-[11px] text-destructive">{error}</span>}
        </div>
      )}
    </div>
  );
}
