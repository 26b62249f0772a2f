import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { emit } from "@/lib/ipc";
import type { ReleaseWizard } from "./useReleaseWizard";
import { Centered, ErrorBox, ExternalLink, Heading, Pill, Row, Section } from "./parts";

/** The GitHub release for the tag, or the way to a token when none is set. */
export function GithubStep({ wizard, onClose }: { wizard: ReleaseWizard; onClose: () => void }) {
  const { state, newVersion, tag, toGithub } = wizard;
  const { githubResult, ghConfigured, skippedPush, busy, error } = state;
  return (
    <div className="space-y-4">
      <Heading title="GitHub Release" sub={`Create a GitHub release for v${newVersion}`} />
      {githubResult ? (
        <div className="space-y-2">
          <div className="flex items-center gap-2 font-semibold">
            Release created <Pill>{githubResult.tag}</Pill>
          </div>
          <ExternalLink url={githubResult.url}>View on GitHub</ExternalLink>
        </div>
      ) : ghConfigured === false ? (
        <div className="space-y-1 rounded-md border border-amber-500/40 bg-amber-500/10 p-2">
          <div className="font-semibold">GitHub token not configured</div>
          <p>Set a GitHub token in Settings › AI &amp; Credentials, then come back to create the release.</p>
          <Button
            size="sm"
            variant="outline"
            onClick={() => {
              onClose();
              void emit("navigate-settings", { tab: "ai" }).catch(() => {});
            }}
          >
            Open AI &amp; Credentials
          </Button>{" "}
          <Button size="sm" variant="outline" onClick={() => void toGithub(false)}>
            Check Again
          </Button>
        </div>
      ) : busy ? (
        <Centered>
          <Spinner /> Creating GitHub release...
        </Centered>
      ) : (
        <>
          <div className="flex items-center gap-2 font-semibold">
            GitHub Release <Pill>v{newVersion}</Pill>
          </div>
          <Section title="This will">
            <Row label={`Create release for tag v${newVersion}`} />
            <Row label="Attach changelog as release notes" />
          </Section>
          {skippedPush && (
            <p className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2">
              The push was skipped: GitHub makes the release of {tag} only once the tagged commit is there, so push it first.
            </p>
          )}
        </>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
    </div>
  );
}
