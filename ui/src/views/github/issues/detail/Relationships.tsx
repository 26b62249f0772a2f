// The side panel's Relationships section: the parent issue, sub-issues and linked pull requests.

import { CheckCircle2, CircleDot, GitMerge, GitPullRequest, GitPullRequestClosed, GitPullRequestDraft } from "lucide-react";
import type { relationships, PrTone } from "../issueRules";
import { Empty, Section } from "../IssueSidePanel";

interface Props {
  relations: ReturnType<typeof relationships> | null;
  onOpenExternal: (url: string | null | undefined) => void;
  onOpenPr: (n: number) => void;
}

export function Relationships({ relations, onOpenExternal, onOpenPr }: Props) {
  return (
    <Section title="Relationships">
      {!relations ? (
        <Empty>Loading...</Empty>
      ) : relations.empty ? (
        <Empty>No relationships</Empty>
      ) : (
        <div className="flex flex-col gap-2">
          {relations.parent && (
            <div>
              <div className="text-muted-foreground">Parent</div>
              <button type="button" className="truncate text-left hover:underline" onClick={() => onOpenExternal(relations.parent?.htmlUrl)}>
                #{relations.parent.number} {relations.parent.title}
              </button>
            </div>
          )}
          {relations.subIssues.length > 0 && (
            <div>
              <div className="text-muted-foreground">Sub-issues {relations.subSummary}</div>
              {relations.subIssues.map(({ ref, open: subOpen }) => (
                <button type="button" key={ref.number} className="flex w-full items-center gap-1.5 text-left hover:underline" onClick={() => onOpenExternal(ref.htmlUrl)}>
                  {subOpen ? <CircleDot className="size-3.5 shrink-0 text-green-600" /> : <CheckCircle2 className="size-3.5 shrink-0 text-purple-500" />}
                  <span className="text-muted-foreground">#{ref.number}</span>
                  <span className="truncate">{ref.title}</span>
                </button>
              ))}
            </div>
          )}
          {relations.prs.length > 0 && (
            <div>
              <div className="text-muted-foreground">Pull Requests</div>
              {relations.prs.map(({ pr, tone, draftBadge }) => (
                <button type="button" key={pr.number} className="flex w-full items-center gap-1.5 text-left hover:underline" onClick={() => onOpenPr(pr.number)}>
                  <PrIcon tone={tone} />
                  <span className="text-muted-foreground">#{pr.number}</span>
                  <span className="truncate">{pr.title}</span>
                  {draftBadge && <span className="rounded bg-muted px-1 text-[10px]">Draft</span>}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </Section>
  );
}

function PrIcon({ tone }: { tone: PrTone }) {
  if (tone === "merged") return <GitMerge className="size-3.5 shrink-0 text-purple-500" />;
  if (tone === "closed") return <GitPullRequestClosed className="size-3.5 shrink-0 text-red-500" />;
  if (tone === "draft") return <GitPullRequestDraft className="size-3.5 shrink-0 text-muted-foreground" />;
  return <GitPullRequest className="size-3.5 shrink-0 text-green-600" />;
}
