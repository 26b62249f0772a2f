// How a branch name is put together from its type, story id and description, and which
// names the dialogs accept before asking the core.

export const BRANCH_NAME_RULE = /^[a-zA-Z0-9][a-zA-Z0-9._/-]*$/;

export const STORY_PREFIX = "KORV-";

export type BranchType = "feature" | "bugfix" | "hotfix" | "release" | "other";

/** The prefixes a detected git-flow set-up names; any of them may be missing. */
export interface GitflowConfig {
  developBranch: string;
  productionBranch: string;
  prefixes: Partial<Record<"feature" | "bugfix" | "hotfix" | "release" | "support", string>>;
}

/** Lower case, only a-z, 0-9 and single hyphens between words, no hyphen at either end. */
export function kebabCase(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9\s-]/g, "")
    .replace(/\s+/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-+|-+$/g, "");
}

/** "KORV-" and the digits padded to four places; the digits input holds nothing else. */
export function storyId(digits: string): string {
  return `${STORY_PREFIX}${digits.padStart(4, "0")}`;
}

/** Only the digits of what was typed into the story id field. */
export function storyDigits(typed: string): string {
  return typed.replace(/[^0-9]/g, "");
}

/** The prefix of a type: the configured git-flow prefix, else the type and a slash; none for other. */
export function branchTypePrefix(type: BranchType, gitflow: GitflowConfig | null): string {
  if (type === "other") return "";
  if (gitflow) return gitflow.prefixes[type] || `${type}/`;
  return `${type}/`;
}

export interface NameParts {
  freeForm: boolean;
  freeFormName: string;
  type: BranchType;
  storyDigits: string;
  /** The description, or the version for a release. */
  description: string;
}

/** The name the dialog would create; "" when the parts give none. */
export function composeBranchName(parts: NameParts, gitflow: GitflowConfig | null): string {
  if (parts.freeForm) return parts.freeFormName;
  if (parts.type === "other") return kebabCase(parts.description);
  const prefix = branchTypePrefix(parts.type, gitflow);
  if (parts.type === "release") {
    const version = parts.description.trim();
    return version === "" ? "" : `${prefix}${version}`;
  }
  const pieces: string[] = [];
  if (parts.storyDigits !== "") pieces.push(storyId(parts.storyDigits));
  const kebab = kebabCase(parts.description);
  if (kebab !== "") pieces.push(kebab);
  return pieces.length === 0 ? "" : `${prefix}${pieces.join("-")}`;
}

/** Why a proposed new branch name is refused, or null when it may be created. */
export function newBranchNameError(name: string, existing: readonly string[]): string | null {
  if (name === "") return null;
  if (!BRANCH_NAME_RULE.test(name)) return "Invalid branch name. Use letters, numbers, /, -, _, or .";
  if (existing.includes(name)) return "A branch with this name already exists.";
  return null;
}

/** What renaming to `typed` does: an error to show, nothing to do, or the trimmed name to use. */
export type RenameCheck = { kind: "error"; message: string } | { kind: "unchanged" } | { kind: "ok"; name: string };

export function checkRename(oldName: string, typed: string): RenameCheck {
  const name = typed.trim();
  if (name === "") return { kind: "error", message: "Branch name cannot be empty" };
  if (name === oldName) return { kind: "unchanged" };
  if (/\s/.test(name)) return { kind: "error", message: "Branch name cannot contain spaces" };
  if (name.startsWith("-")) return { kind: "error", message: "Branch name cannot start with a hyphen" };
  if (name.includes("..") || /[~^:]/.test(name)) return { kind: "error", message: "Branch name contains invalid characters" };
  return { kind: "ok", name };
}
