import { Rocket } from "lucide-react";
import type { ReleaseWizard } from "./useReleaseWizard";
import { ExternalLink, Mark, Row, Section } from "./parts";

/** What the release did, and what it skipped. */
export function CompleteStep({ wizard }: { wizard: ReleaseWizard }) {
  const { state, newVersion, preview } = wizard;
  const { pushResult, githubResult, skippedPush, skippedGithub } = state;
  const currentVersion = preview?.currentVersion ?? "";
  return (
    <div className="space-y-4">
      <div className="flex items-center gap-2 text-[14px] font-semibold">
        <Rocket className="size-4 text-primary" />
        Released v{newVersion}
      </div>
      <Section>
        <Row label={`Version bumped: ${currentVersion} → ${newVersion}`} mark={<Mark ok />} />
        <Row label="Changelog updated" mark={<Mark ok />} />
        <Row label={`Git flow completed (tag v${newVersion} created)`} mark={<Mark ok />} />
        <Row label={skippedPush ? "Push skipped" : `Pushed to ${pushResult?.remote ?? "origin"}`} mark={<Mark ok={!skippedPush} warn={skippedPush} />} />
        <Row
          label={skippedGithub || !githubResult ? "GitHub release skipped" : <ExternalLink url={githubResult.url}>GitHub release created</ExternalLink>}
          mark={<Mark ok={!skippedGithub && !!githubResult} warn={skippedGithub || !githubResult} />}
        />
      </Section>
    </div>
  );
}
