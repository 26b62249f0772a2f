import { AlertCircle, Rocket } from "lucide-react";
import type { ReactNode, Ref } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import { FeatureIntro } from "@/views/branches/radar/FeatureIntro";
import { BumpStep } from "./BumpStep";
import { ChangelogStep } from "./ChangelogStep";
import { CommandDialogs } from "./CommandDialogs";
import { CompleteStep } from "./CompleteStep";
import { GithubStep } from "./GithubStep";
import { GitFlowStep } from "./GitFlowStep";
import { Centered, Stepper } from "./parts";
import { PreflightStep } from "./PreflightStep";
import { PushStep } from "./PushStep";
import { SelectStep } from "./SelectStep";
import { useReleaseWizard, type ReleaseViewHandle } from "./useReleaseWizard";
import { unavailableText } from "./wizard";

export type { ReleaseViewHandle } from "./useReleaseWizard";

/** The Release sheet's body, over the repository tab's main area. */
export interface ReleaseViewProps {
  onClose: () => void;
  ref?: Ref<ReleaseViewHandle>;
  onBusyChange?: (busy: boolean) => void;
  onInProgressChange?: (inProgress: boolean) => void;
  /** The tab's memory that the introduction was dismissed; false again starts the wizard over. */
  introDismissed?: boolean;
  onIntroDismissed?: () => void;
  /** Called before the wizard itself checks a branch out, so that the switch keeps it as it is. */
  onChecksOut?: (branch: string) => void;
}

/** The release wizard: version, preflight, bump, changelog, git-flow finish, push and GitHub release. */
export function ReleaseView({ onClose, ...options }: ReleaseViewProps) {
  const wizard = useReleaseWizard(options);
  const { repoPath, state, preview, previewLoading, previewError, loadPreview, footer, onFooter } = wizard;
  const { step } = state;

  if (!repoPath) {
    return <Centered>Open a repository to get started.</Centered>;
  }

  if (state.intro) {
    return (
      <FeatureIntro
        icon={<Rocket className="size-6" />}
        title="Release"
        lead="Step-by-step release wizard with version bumps, changelog generation, git flow, and GitHub releases."
        features={[
          "Semantic versioning with patch, minor, and major bumps",
          "Automated git-flow branching, merging, and tagging",
          "AI-generated changelogs with edit and preview",
        ]}
        action={{ label: "Load Preview", onClick: wizard.loadFromIntro }}
        skip={{ checked: state.skipIntro, onChange: wizard.setSkipIntro }}
      />
    );
  }

  if (previewLoading && !preview) {
    return (
      <Centered>
        <Spinner className="size-5" />
        <span>Loading release preview...</span>
      </Centered>
    );
  }

  if (!preview && previewError) {
    return (
      <Centered>
        <AlertCircle className="size-8 text-destructive" />
        <h3 className="text-[14px] font-semibold text-foreground">Release Unavailable</h3>
        <p className="max-w-[360px] whitespace-pre-wrap break-words">{unavailableText(previewError)}</p>
        <Button size="sm" variant="outline" onClick={loadPreview}>
          Retry
        </Button>
      </Centered>
    );
  }

  let panel: ReactNode = null;
  if (step === "select" && preview) panel = <SelectStep wizard={wizard} preview={preview} />;
  else if (step === "preflight") panel = <PreflightStep wizard={wizard} />;
  else if (step === "bump") panel = <BumpStep wizard={wizard} />;
  else if (step === "changelog") panel = <ChangelogStep wizard={wizard} />;
  else if (step === "gitflow") panel = <GitFlowStep wizard={wizard} />;
  else if (step === "push") panel = <PushStep wizard={wizard} />;
  else if (step === "github") panel = <GithubStep wizard={wizard} onClose={onClose} />;
  else if (step === "complete") panel = <CompleteStep wizard={wizard} />;

  return (
    <div className="flex h-full min-h-0 flex-col text-[12px]">
      {step !== "select" && <Stepper step={step} />}
      <div className={cn("min-h-0 flex-1 p-4", step === "changelog" ? "flex flex-col" : "overflow-y-auto")}>{panel}</div>
      {footer.length > 0 && (
        <footer className="flex shrink-0 gap-2 border-t border-border p-3">
          {footer.map((b) => (
            <Button
              key={b.action}
              size="sm"
              variant={b.variant === "outline" ? "outline" : "default"}
              className={cn(
                footer.length === 1 && step === "select" ? "w-full" : "flex-1",
                b.variant === "warning" && "bg-amber-600 text-white hover:bg-amber-600/90",
              )}
              disabled={b.disabled}
              onClick={() => onFooter(b.action)}
            >
              {b.spinner && <Spinner />}
              {b.label}
            </Button>
          ))}
        </footer>
      )}
      <CommandDialogs wizard={wizard} />
    </div>
  );
}
