// The repository settings tab's rules: name and website checks, the default commit message
// choices, what each save sends, and the texts of the steps that cannot be undone.

import type * as T from "@/lib/types";

// ---- name and website -------------------------------------------------------------------------

/** The first rule a new repository name breaks, or null when it is acceptable. */
export function repoNameError(name: string, current: string): string | null {
  if (name === current) return null;
  if (name.trim() === "") return "Repository name cannot be empty";
  if (!/^[A-Za-z0-9._-]+$/.test(name)) return "Name may only contain alphanumeric characters, hyphens, underscores, and dots";
  if (name.startsWith(".") || name.endsWith(".")) return "Name cannot start or end with a dot";
  return null;
}

/** Whether a new branch name passes the repository name rules once its "/" are read as "-". */
export function branchNameAcceptable(name: string, current: string): boolean {
  const trimmed = name.trim();
  if (trimmed === "" || trimmed === current) return false;
  return repoNameError(trimmed.replaceAll("/", "-"), "") === null;
}

const WEBSITE_ERROR = "Enter a valid URL starting with http:// or https://";

/** Why a website address is refused; empty is allowed (it clears the address). */
export function websiteError(value: string): string | null {
  const text = value.trim();
  if (text === "") return null;
  const m = /^(https?):\/\/([^/?#:]+)(?::(\d+))?([/?#].*)?$/i.exec(text);
  if (!m) return WEBSITE_ERROR;
  const host = m[2];
  const labels = host.split(".");
  const tld = labels[labels.length - 1];
  if (labels.length < 2 || labels.some((l) => !/^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?$/.test(l)) || !/^[A-Za-z]{2,}$/.test(tld)) {
    return WEBSITE_ERROR;
  }
  if (m[3] !== undefined) {
    const port = Number(m[3]);
    if (!(port >= 1 && port <= 65535)) return WEBSITE_ERROR;
  }
  return null;
}

// ---- default commit messages --------------------------------------------------------------------

export interface MessageChoice {
  value: string;
  label: string;
  title: string;
  message: string;
}

export const MERGE_MESSAGE_CHOICES: MessageChoice[] = [
  { value: "default", label: "Default message", title: "MERGE_MESSAGE", message: "PR_TITLE" },
  { value: "pr_title", label: "Pull request title", title: "PR_TITLE", message: "BLANK" },
  { value: "pr_title_body", label: "Pull request title and description", title: "PR_TITLE", message: "PR_BODY" },
];

export const SQUASH_MESSAGE_CHOICES: MessageChoice[] = [
  { value: "default", label: "Default message", title: "COMMIT_OR_PR_TITLE", message: "COMMIT_MESSAGES" },
  { value: "pr_title", label: "Pull request title", title: "PR_TITLE", message: "BLANK" },
  { value: "pr_title_commits", label: "Pull request title and commit details", title: "PR_TITLE", message: "COMMIT_MESSAGES" },
  { value: "pr_title_body", label: "Pull request title and description", title: "PR_TITLE", message: "PR_BODY" },
];

function choiceOf(choices: MessageChoice[], title: string | null, message: string | null): string {
  const t = title ?? choices[0].title;
  const m = message ?? choices[0].message;
  return choices.find((c) => c.title === t && c.message === m)?.value ?? "default";
}

export const mergeChoiceOf = (s: T.GithubRepoSettings) => choiceOf(MERGE_MESSAGE_CHOICES, s.mergeCommitTitle, s.mergeCommitMessage);
export const squashChoiceOf = (s: T.GithubRepoSettings) => choiceOf(SQUASH_MESSAGE_CHOICES, s.squashMergeCommitTitle, s.squashMergeCommitMessage);

// ---- pull request rules -------------------------------------------------------------------------

export interface PrRules {
  allowMergeCommit: boolean;
  allowSquashMerge: boolean;
  allowRebaseMerge: boolean;
  allowUpdateBranch: boolean;
  allowAutoMerge: boolean;
  deleteBranchOnMerge: boolean;
  mergeChoice: string;
  squashChoice: string;
}

export function prRulesOf(s: T.GithubRepoSettings): PrRules {
  return {
    allowMergeCommit: s.allowMergeCommit,
    allowSquashMerge: s.allowSquashMerge,
    allowRebaseMerge: s.allowRebaseMerge,
    allowUpdateBranch: s.allowUpdateBranch,
    allowAutoMerge: s.allowAutoMerge,
    deleteBranchOnMerge: s.deleteBranchOnMerge,
    mergeChoice: mergeChoiceOf(s),
    squashChoice: squashChoiceOf(s),
  };
}

const FLAG_FIELDS: [keyof PrRules, string][] = [
  ["allowMergeCommit", "allow_merge_commit"],
  ["allowSquashMerge", "allow_squash_merge"],
  ["allowRebaseMerge", "allow_rebase_merge"],
  ["allowUpdateBranch", "allow_update_branch"],
  ["allowAutoMerge", "allow_auto_merge"],
  ["deleteBranchOnMerge", "delete_branch_on_merge"],
];

/** Which merge-method switch may not be turned off (the only one on), if any. */
export function lockedMethod(r: PrRules): "allowMergeCommit" | "allowSquashMerge" | "allowRebaseMerge" | null {
  const on = (["allowMergeCommit", "allowSquashMerge", "allowRebaseMerge"] as const).filter((k) => r[k]);
  return on.length === 1 ? on[0] : null;
}

/**
 * The requests that save the pull request rules, in order. GitHub refuses the message settings of
 * a method that is off, so a method switched on in the same save gets its flags first and its
 * messages in a second request. An empty list means nothing changed.
 */
export function prSaveRequests(before: PrRules, after: PrRules): Record<string, unknown>[] {
  const flags: Record<string, unknown> = {};
  for (const [key, field] of FLAG_FIELDS) if (before[key] !== after[key]) flags[field] = after[key];
  const messages: Record<string, unknown> = {};
  if (after.allowMergeCommit && after.mergeChoice !== before.mergeChoice) {
    const c = MERGE_MESSAGE_CHOICES.find((x) => x.value === after.mergeChoice) ?? MERGE_MESSAGE_CHOICES[0];
    messages.merge_commit_title = c.title;
    messages.merge_commit_message = c.message;
  }
  if (after.allowSquashMerge && after.squashChoice !== before.squashChoice) {
    const c = SQUASH_MESSAGE_CHOICES.find((x) => x.value === after.squashChoice) ?? SQUASH_MESSAGE_CHOICES[0];
    messages.squash_merge_commit_title = c.title;
    messages.squash_merge_commit_message = c.message;
  }
  const hasFlags = Object.keys(flags).length > 0;
  const hasMessages = Object.keys(messages).length > 0;
  const switchingOnWithMessages =
    (!before.allowMergeCommit && after.allowMergeCommit && "merge_commit_title" in messages) ||
    (!before.allowSquashMerge && after.allowSquashMerge && "squash_merge_commit_title" in messages);
  if (hasFlags && switchingOnWithMessages) return [flags, messages];
  if (!hasFlags && !hasMessages) return [];
  return [{ ...flags, ...messages }];
}

// ---- general card -------------------------------------------------------------------------------

export interface GeneralFields {
  name: string;
  description: string;
  homepage: string;
  isTemplate: boolean;
}

export function generalFieldsOf(s: T.GithubRepoSettings): GeneralFields {
  return { name: s.name, description: s.description ?? "", homepage: s.homepage ?? "", isTemplate: s.isTemplate };
}

/** The update of the general card: only the fields that changed; an emptied text clears it. */
export function generalUpdates(before: GeneralFields, after: GeneralFields): Record<string, unknown> {
  const updates: Record<string, unknown> = {};
  if (after.name !== before.name) updates.name = after.name.trim();
  if (after.description !== before.description) updates.description = after.description === "" ? null : after.description;
  if (after.homepage !== before.homepage) updates.homepage = after.homepage.trim() === "" ? null : after.homepage.trim();
  if (after.isTemplate !== before.isTemplate) updates.is_template = after.isTemplate;
  return updates;
}

// ---- steps that cannot be undone ----------------------------------------------------------------

export type DangerAction = "visibility" | "archive" | "transfer" | "delete";

export interface DangerTexts {
  title: string;
  body: string;
  confirm: string;
}

/** What each dangerous step's dialog says it will do, and its confirming button. */
export function dangerTexts(action: DangerAction, s: Pick<T.GithubRepoSettings, "fullName" | "private" | "archived">): DangerTexts {
  switch (action) {
    case "visibility":
      return s.private
        ? { title: "Change repository visibility", body: "Making this repository public will allow anyone to see and clone it.", confirm: "Make public" }
        : { title: "Change repository visibility", body: "Making this repository private will hide it from public access.", confirm: "Make private" };
    case "archive":
      return s.archived
        ? { title: "Unarchive repository", body: "This will make the repository writable again.", confirm: "Unarchive" }
        : {
            title: "Archive repository",
            body: "This will make the repository read-only. All push, issue, and PR operations will be disabled.",
            confirm: "Archive",
          };
    case "transfer":
      return {
        title: `Transfer repository: ${s.fullName}`,
        body: "Transfer this repository to another user or to an organization where you have the ability to create repositories.",
        confirm: "I understand, transfer this repository",
      };
    case "delete":
      return {
        title: "Delete repository",
        body: `This action cannot be undone. This will permanently delete the ${s.fullName} repository, wiki, issues, comments, packages, secrets, workflow runs, and remove all collaborator associations.`,
        confirm: "Delete this repository",
      };
  }
}

export const confirmPrompt = (fullName: string) => `Type ${fullName} to confirm`;

/** The typed confirmation must be the full name exactly: no other case, no spaces around it. */
export const confirmationMatches = (typed: string, fullName: string) => typed === fullName;
