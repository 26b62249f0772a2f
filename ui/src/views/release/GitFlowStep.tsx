import { GitBranch } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import type { ReleaseWizard } from "./useReleaseWizard";
import { Centered, ErrorBox, Heading, Mark, Pill, Row, Section } from "./parts";
import { gitFlowStepLabel } from "./wizard";

/** The git-flow finish: commit, merge into production, tag, merge back. */
export function GitFlowStep({ wizard }: { wizard: ReleaseWizard }) {
  const { state, names, newVersion, tag } = wizard;
  const { gitFlow, bumpResult, busy, error } = state;
  const releaseBranch = bumpResult?.releaseBranch ?? `${names.releasePrefix}${newVersion}`;
  return (
    <div className="space-y-4">
      <Heading title="Git Flow" sub={`Branch, merge, and tag for v${newVersion}`} />
      {busy && !gitFlow ? (
        <Centered>
          <Spinner /> Executing git flow...
        </Centered>
      ) : gitFlow ? (
        <>
          <div className="flex items-center gap-2 font-semibold">
            {gitFlow.success ? (
              <>
                Git flow complete <Pill>v{newVersion}</Pill>
              </>
            ) : (
              "Git flow failed"
            )}
          </div>
          <Section>
            {gitFlow.steps.map((s, i) => (
              <Row key={i} label={gitFlowStepLabel(s.action)} sub={s.detail} mark={<Mark ok={s.status === "done"} />} />
            ))}
          </Section>
          {!gitFlow.success && <ErrorBox>{gitFlow.error || "Git flow failed"}</ErrorBox>}
        </>
      ) : (
        <>
          <div className="flex items-center gap-2 font-mono">
            <GitBranch className="size-3.5" />
            {releaseBranch}
            <Pill>v{newVersion}</Pill>
          </div>
          <Section title="This will">
            <Row label="Stage and commit release files" />
            <Row label={`Merge ${releaseBranch} into ${names.production}`} />
            <Row label={`Create annotated tag ${tag}`} />
            <Row label={`Merge back into ${names.develop} and clean up`} />
          </Section>
        </>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
    </div>
  );
}
