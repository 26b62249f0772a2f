// One pull request: conversation, reviews, files, checks.
import type { PullRequestRow } from "@/lib/types";

export interface PrDetailProps {
  pr: PullRequestRow;
  repoPath: string;
  onBack: () => void;
  /** The changed pull request; nothing asks the list to reload and select it again. */
  onPrUpdated: (pr?: PullRequestRow) => void;
}

export function PrDetail(_props: PrDetailProps) {
  return <div className="p-4 text-[12px] text-muted-foreground">Pull request #{_props.pr.number}</div>;
}
