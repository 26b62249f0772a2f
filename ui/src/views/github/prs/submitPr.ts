// Opening a pull request from the current branch: a branch GitHub has not seen (or not all of)
// is pushed first, since GitHub refuses a head it does not know. A failed push ends the attempt
// with the push's own message and no pull request.

import { errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import type { PullRequestRow } from "@/lib/types";

export interface SubmitDeps {
  pushBranch: (branch: string) => Promise<unknown>;
  createPr: (args: { title: string; body: string; base: string; draft: boolean }) => Promise<PullRequestRow>;
  /** After a push that worked: the status, the sidebar's row and the refresh bus. */
  afterPush: (branch: string) => void;
  pushLoading: (branch: string | null) => void;
}

export interface SubmitInput {
  repoPath: string;
  branch: string | null;
  needsPush: boolean;
  title: string;
  body: string;
  base: string;
  draft: boolean;
}

export type SubmitOutcome = { ok: true; pr: PullRequestRow } | { ok: false; error: string };

export async function submitPr(input: SubmitInput, deps: SubmitDeps): Promise<SubmitOutcome> {
  const repo = repoNameOf(input.repoPath);
  uiLog("pr", "Creating PR", { repo, title: input.title, base: input.base, draft: input.draft, needsPush: input.needsPush });
  if (input.needsPush && input.branch) {
    const branch = input.branch;
    uiLog("git", "Auto-pushing branch before PR", { repo, branch, source: "pr-create" });
    deps.pushLoading(branch);
    try {
      await deps.pushBranch(branch);
      uiLog("git", "Auto-push complete", { repo, branch, source: "pr-create" });
      deps.afterPush(branch);
    } catch (error) {
      return { ok: false, error: errorMessage(error) };
    } finally {
      deps.pushLoading(null);
    }
  }
  try {
    const pr = await deps.createPr({ title: input.title, body: input.body, base: input.base, draft: input.draft });
    uiLog("pr", "PR created", { repo, number: pr.number, url: pr.url });
    return { ok: true, pr };
  } catch (error) {
    return { ok: false, error: errorMessage(error) };
  }
}
