// What the settings rows show and which file a change goes to, apart from React so that the
// rules can be checked on their own.

import type { ConfigDetail } from "@/lib/types";

export type Scope = "repo" | "global";
export type Source = "default" | "global" | "repo";

export const SETTINGS_TABS = [
  { id: "general", label: "General", colour: "text-purple-500" },
  { id: "git", label: "Git", colour: "text-green-500" },
  { id: "ai", label: "AI & Credentials", colour: "text-blue-500" },
  { id: "release", label: "Release", colour: "text-orange-500" },
  { id: "developer", label: "Developer", colour: "text-red-500" },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]["id"];

/** The tab a request names, or "general" for none or one this view does not have. */
export function settingsTabOf(requested: unknown): SettingsTabId {
  return SETTINGS_TABS.find((tab) => tab.id === requested)?.id ?? "general";
}

const LABELS: Record<string, [label: string, description?: string]> = {
  protectedBranches: ["Protected Branches", "Branches that are never pruned or deleted."],
  defaultRemote: ["Default Remote", "The remote used for push, pull, and fetch operations."],
  prBaseBranch: ["PR Base Branch", "Default base branch for pull requests."],
  autoFetchInterval: ["Auto-Fetch Interval", "How often to automatically fetch from the remote to check for updates."],
  anthropicModel: ["AI Model", "Claude model used for commit messages, PRs, and changelogs."],
  anthropicMergeModel: [
    "Merge AI Model",
    "Claude model used for AI merge conflict resolution. Falls back to AI Model if not set.",
  ],
  anthropicApiKey: ["Anthropic API Key", "API key for Claude AI-powered features."],
  githubAccessToken: ["GitHub Access Token", "Personal access token for GitHub API."],
  bitbucketToken: ["Bitbucket Token", "Token for Bitbucket API access."],
  buildCommand: ["Build Commands", "Commands to run during release preflight build step."],
  testCommand: ["Test Commands", "Commands to run during release preflight test step."],
  defaultCloneDirectory: ["Default Clone Directory", "Default destination folder for clone operations."],
  preferredCloneProtocol: ["Clone Protocol", "Protocol for cloning repositories (https or ssh)."],
  commitSystemPrompt: ["Commit System Prompt"],
  prSystemPrompt: ["PR System Prompt"],
  releaseSystemPrompt: ["Release System Prompt"],
};

export function keyLabel(key: string): string {
  return LABELS[key]?.[0] ?? key;
}

export function keyDescription(key: string): string | null {
  return LABELS[key]?.[1] ?? null;
}

export const AI_MODELS = [
  { value: "claude-haiku-4-5", label: "Haiku 4.5 (fast, affordable)" },
  { value: "claude-sonnet-4-5", label: "Sonnet 4.5 (balanced)" },
  { value: "claude-sonnet-4-6", label: "Sonnet 4.6 (balanced, latest)" },
  { value: "claude-opus-4-5", label: "Opus 4.5 (powerful)" },
  { value: "claude-opus-4-6", label: "Opus 4.6 (most capable, latest)" },
] as const;

export const CLONE_PROTOCOLS = [
  { value: "https", label: "HTTPS" },
  { value: "ssh", label: "SSH" },
] as const;

export const FETCH_INTERVALS = [
  { value: "0", label: "Never (manual only)" },
  { value: "1", label: "Every 1 minute" },
  { value: "5", label: "Every 5 minutes" },
  { value: "10", label: "Every 10 minutes" },
  { value: "30", label: "Every 30 minutes" },
] as const;

/** The options a key is chosen from, or null for a key edited as free text. */
export function choicesOf(key: string): readonly { value: string; label: string }[] | null {
  if (key === "anthropicModel" || key === "anthropicMergeModel") return AI_MODELS;
  if (key === "preferredCloneProtocol") return CLONE_PROTOCOLS;
  if (key === "autoFetchInterval") return FETCH_INTERVALS;
  return null;
}

/** The interval as the Fetching card shows it: its option's label, else "{value} min". */
export function fetchIntervalLabel(value: string): string {
  return FETCH_INTERVALS.find((o) => o.value === value)?.label ?? `${value} min`;
}

// ---- scopes ----------------------------------------------------------------------------------

function present(value: unknown): boolean {
  return value !== null && value !== undefined;
}

export function sourceOf(entry: Pick<ConfigDetail, "effectiveSource">): Source {
  const s = entry.effectiveSource;
  return s === "repo" || s === "global" ? s : "default";
}

/**
 * The layer that supplies a key's value when the layers alone are known: the repository's
 * value before the global one before the built-in default. A layer holding null holds nothing.
 */
export function resolveLayers(layers: { default: unknown; global: unknown; repo: unknown }): {
  value: unknown;
  source: Source;
} {
  if (present(layers.repo)) return { value: layers.repo, source: "repo" };
  if (present(layers.global)) return { value: layers.global, source: "global" };
  return { value: present(layers.default) ? layers.default : null, source: "default" };
}

export type RowAction =
  | { kind: "clear"; scope: Scope; label: "Clear repo override" | "Remove credential" }
  | { kind: "edit"; scope: Scope; label: "Edit" | "Override locally" | "Set for this repo" | "Set globally" };

/**
 * The buttons of an entry row and the scope each one acts on. Editing starts in the scope of
 * the layer the value comes from; a global value can be overridden in the repository; a value
 * that only has its default can be set in either file.
 */
export function rowActions(entry: Pick<ConfigDetail, "effectiveSource" | "isCredential">): RowAction[] {
  const source = sourceOf(entry);
  const actions: RowAction[] = [];
  if (source === "repo") actions.push({ kind: "clear", scope: "repo", label: "Clear repo override" });
  if (source === "global" && entry.isCredential) actions.push({ kind: "clear", scope: "global", label: "Remove credential" });
  if (source !== "default") actions.push({ kind: "edit", scope: source, label: "Edit" });
  if (source === "global") actions.push({ kind: "edit", scope: "repo", label: "Override locally" });
  if (source === "default") {
    actions.push({ kind: "edit", scope: "repo", label: "Set for this repo" });
    actions.push({ kind: "edit", scope: "global", label: "Set globally" });
  }
  return actions;
}

/** The `global` argument of a write to `scope`. */
export function writesGlobal(scope: Scope): boolean {
  return scope === "global";
}

// ---- values ----------------------------------------------------------------------------------

/** The text an editor starts with. A credential always starts empty: the stored one is never put back. */
export function initialEditText(entry: Pick<ConfigDetail, "key" | "effectiveSource" | "effectiveValue" | "isCredential">): string {
  const value = entry.effectiveValue;
  const text = typeof value === "string" ? value : present(value) ? String(value) : "";
  if (entry.isCredential) return "";
  if (entry.key === "anthropicModel") return text || "claude-haiku-4-5";
  if (entry.key === "preferredCloneProtocol") return text || "https";
  if (entry.key === "autoFetchInterval") return text || "5";
  return sourceOf(entry) === "default" ? "" : text;
}

/** A value as one line of text: "—" for nothing. */
export function displayValue(entry: Pick<ConfigDetail, "key" | "effectiveValue">, revealed: string | null = null): string {
  if (revealed !== null) return revealed;
  const value = entry.effectiveValue;
  if (!present(value) || value === "") return "—";
  const text = typeof value === "string" ? value : JSON.stringify(value);
  if (entry.key === "autoFetchInterval") return FETCH_INTERVALS.find((o) => o.value === text)?.label ?? text;
  return text;
}

export function arrayValue(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** Whether the stored value of `key` is checked with the service before it is written. */
export function checkedBeforeSaving(key: string): boolean {
  return key === "anthropicApiKey" || key === "githubAccessToken";
}

/**
 * Why `text` cannot be saved as `key`, or null when it can. Blank text is not a message: Save
 * just stays disabled.
 */
export function fieldProblem(key: string, isCredential: boolean, text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (isCredential && /\s/.test(trimmed)) return "A token has no spaces or line breaks.";
  if (key === "autoFetchInterval" && !/^\d+$/.test(trimmed)) return "Enter a whole number of minutes.";
  return null;
}

export function canSave(key: string, isCredential: boolean, text: string, busy: boolean): boolean {
  return !busy && text.trim() !== "" && fieldProblem(key, isCredential, text) === null;
}

/** `showStashesInGraph` as a switch: a boolean as it is; any other value on unless it reads "false". */
export function stashesShown(value: unknown): boolean {
  if (typeof value === "boolean") return value;
  if (!present(value)) return true;
  return String(value).toLowerCase() !== "false";
}

/** The age of an error-history entry: "just now", "{n}m ago", "{n}h ago", "{n}d ago". */
export function entryAge(timestamp: string, now: number): string {
  const seconds = Math.round((now - Date.parse(timestamp)) / 1000);
  if (!Number.isFinite(seconds) || seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86_400)}d ago`;
}
