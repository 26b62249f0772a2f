// Repository settings for this tab's tests.

import type { GithubRepoSettings } from "@/lib/types";

export function settingsOf(fields: Partial<GithubRepoSettings> = {}): GithubRepoSettings {
  return {
    name: "hello-world",
    fullName: "octo-org/hello-world",
    description: "A repository",
    homepage: null,
    private: false,
    visibility: "public",
    isTemplate: false,
    defaultBranch: "main",
    hasIssues: true,
    hasWiki: false,
    hasProjects: false,
    allowMergeCommit: true,
    allowSquashMerge: false,
    allowRebaseMerge: false,
    allowAutoMerge: false,
    allowUpdateBranch: false,
    deleteBranchOnMerge: false,
    webCommitSignoffRequired: false,
    archived: false,
    mergeCommitTitle: null,
    mergeCommitMessage: null,
    squashMergeCommitTitle: null,
    squashMergeCommitMessage: null,
    permissions: { admin: true, maintain: true, push: true, triage: true, pull: true },
    ...fields,
  } as GithubRepoSettings;
}
