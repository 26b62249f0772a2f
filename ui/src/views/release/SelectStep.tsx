import { GitBranch } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import type { ReleasePreview } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import type { ReleaseWizard } from "./useReleaseWizard";
import { BUMP_CARDS } from "./wizard";
import { ErrorBox, Mark, Pill, Row, Section } from "./parts";
import { UnfinishedOffer } from "./UnfinishedOffer";

/** The first step: the version to release, the repository's state and the develop branch. */
export function SelectStep({ wizard, preview }: { wizard: ReleaseWizard; preview: ReleasePreview }) {
  const { status, defaultBranch } = useRepoTab();
  const { state, dispatch, names, newVersion, conflicts, conflictChecksComplete, previewError, createDevelop } = wizard;
  const { localBranches, creatingDevelop, error, notesAfterRollback, bumpType } = state;
  const onDevelop = !!status?.branch && status.branch === names.develop;
  const developMissing = localBranches !== null && !localBranches.includes(names.develop);
  // Where a missing develop branch would start: production when it exists, else the default branch.
  const developSource =
    localBranches?.includes(names.production) ? names.production : defaultBranch && localBranches?.includes(defaultBranch) ? defaultBranch : (status?.branch ?? "");
  const first = preview.versionSource === "none";
  const newLabels = conflicts[newVersion] ?? [];
  return (
    <div className="space-y-4">
      <div className="flex items-center gap-2">
        <span className="text-[13px] font-semibold">Release</span>
        {first ? (
          <Pill tone="accent">First Release</Pill>
        ) : (
          <>
            <Pill>v{preview.currentVersion}</Pill>
            <span className="text-muted-foreground">from {preview.versionSource}</span>
          </>
        )}
      </div>
      <div className="flex flex-wrap gap-3 text-muted-foreground">
        <span className="flex items-center gap-1">
          <GitBranch className="size-3.5" />
          {status?.branch || "unknown"}
          <Mark ok={onDevelop} />
        </span>
        <span className="flex items-center gap-1">
          {status?.isClean ? "clean" : "dirty"}
          <Mark ok={!!status?.isClean} />
        </span>
      </div>
      <UnfinishedOffer wizard={wizard} />
      {previewError && <ErrorBox>{previewError}</ErrorBox>}
      {developMissing && (
        <div role="status" aria-label="No develop branch" className="space-y-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2">
          <p>
            This repository has no <code className="font-mono">{names.develop}</code> branch. A release starts from{" "}
            <code className="font-mono">{names.develop}</code>, is merged into <code className="font-mono">{developSource || names.production}</code> and back.
          </p>
          {developSource && (
            <Button size="sm" variant="outline" disabled={creatingDevelop} onClick={() => void createDevelop(developSource)}>
              {creatingDevelop && <Spinner />}
              Create {names.develop} from {developSource}
            </Button>
          )}
        </div>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
      {notesAfterRollback.length > 0 && (
        <div role="status" aria-label="Rollback notes" className="space-y-0.5 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-amber-800 dark:text-amber-300">
          <div className="font-semibold">Rolled back, with exceptions</div>
          {notesAfterRollback.map((line, i) => (
            <div key={i} className="whitespace-pre-wrap break-words">
              {line}
            </div>
          ))}
        </div>
      )}
      {first && (
        <p className="text-muted-foreground">
          No version files found. Choose an initial version — a git tag will be created to track future releases.
        </p>
      )}
      <div>
        <h4 className="mb-2 text-[12px] font-semibold">{first ? "Initial Version" : "Version Bump"}</h4>
        <div role="radiogroup" aria-label={first ? "Initial Version" : "Version Bump"} className="grid grid-cols-3 gap-2">
          {(["patch", "minor", "major"] as const).map((type) => {
            const card = BUMP_CARDS[type];
            const version = preview.versions[type];
            const labels = conflicts[version] ?? [];
            const selected = bumpType === type;
            return (
              <button
                key={type}
                type="button"
                role="radio"
                aria-checked={selected}
                onClick={() => dispatch({ type: "bump-type", bumpType: type })}
                className={cn(
                  "rounded-md border p-2 text-left",
                  selected ? (labels.length ? "border-destructive ring-1 ring-destructive" : "border-primary ring-1 ring-primary") : "border-border hover:bg-accent",
                )}
              >
                <div className="font-semibold">{first ? card.first[0] : card.normal[0]}</div>
                <div className="text-[11px] text-muted-foreground">{first ? card.first[1] : card.normal[1]}</div>
                <div className="mt-1 font-mono text-[11px]">
                  {first ? (
                    card.first[2]
                  ) : (
                    <>
                      {preview.currentVersion} → {version}
                    </>
                  )}
                </div>
                {labels.length > 0 && (
                  <div className="mt-1 text-[11px] text-destructive">
                    v{version} already exists: {labels.join(", ")}
                  </div>
                )}
              </button>
            );
          })}
        </div>
      </div>
      <Section title="Pre-flight Checks">
        <Row label={`On ${names.develop} branch`} right={<Pill>{status?.branch || "unknown"}</Pill>} mark={<Mark ok={onDevelop} />} />
        <Row label="Working tree clean" right={<Pill>{status?.isClean ? "clean" : "dirty"}</Pill>} mark={<Mark ok={!!status?.isClean} />} />
        <Row
          label={`No existing release for v${newVersion}`}
          right={<Pill>{!conflictChecksComplete ? "checking..." : newLabels.length ? newLabels.join(", ") : "clear"}</Pill>}
          mark={conflictChecksComplete ? <Mark ok={newLabels.length === 0} /> : <Spinner />}
        />
      </Section>
    </div>
  );
}
