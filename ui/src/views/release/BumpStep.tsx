import { Spinner } from "@/components/ui/spinner";
import type { ReleaseWizard } from "./useReleaseWizard";
import { Centered, ErrorBox, FileChange, Heading, Mark, Pill, Row, Section, VersionChange } from "./parts";

/** The version bump on a new release branch, with the files it touches. */
export function BumpStep({ wizard }: { wizard: ReleaseWizard }) {
  const { state, names, newVersion, preview } = wizard;
  const { bumpType, bumpResult, versionFiles, busy, error } = state;
  const currentVersion = preview?.currentVersion ?? "";
  const fileVersion = new Map(versionFiles.map((f) => [f.file, f.currentVersion]));
  const releaseBranch = bumpResult?.releaseBranch ?? `${names.releasePrefix}${newVersion}`;
  return (
    <div className="space-y-4">
      <Heading title="Version Bump" sub={`Bump ${bumpType} version: v${currentVersion} → v${newVersion}`} />
      {busy ? (
        <Centered>
          <Spinner /> Bumping version...
        </Centered>
      ) : bumpResult ? (
        <>
          <VersionChange from={bumpResult.previousVersion} to={bumpResult.newVersion} />
          <Section title="Files updated">
            {bumpResult.filesModified.map((f) => (
              <Row key={f} label={<span className="font-mono">{f}</span>} right={fileVersion.get(f) ? <FileChange from={fileVersion.get(f) ?? ""} to={newVersion} /> : null} mark={<Mark ok />} />
            ))}
          </Section>
        </>
      ) : (
        <>
          <div className="flex items-center gap-2">
            <VersionChange from={currentVersion} to={newVersion} />
            <Pill>{bumpType}</Pill>
          </div>
          <Section title="This will">
            <Row label={`Create branch ${releaseBranch} from ${names.develop}`} />
          </Section>
          {versionFiles.length > 0 && (
            <Section title="Files to update">
              {versionFiles.map((f) => (
                <Row
                  key={f.file}
                  label={<span className="font-mono">{f.file}</span>}
                  right={
                    <span className="flex items-center gap-2">
                      {f.currentVersion && <FileChange from={f.currentVersion} to={newVersion} />}
                      <Pill>{f.type}</Pill>
                    </span>
                  }
                />
              ))}
            </Section>
          )}
        </>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
    </div>
  );
}
