// The configuration entries of the "API Keys & Model" card: which entries, in which order, under
// which labels, and how an edit of each starts.

import type { ConfigDetail } from "@/lib/types";
import { displayValue as shownValue, keyDescription, keyLabel } from "../rules";

export type Scope = "global" | "repo";

/** The card's entries, in this order; any other entry belongs to another tab. */
export const AI_ENTRY_KEYS = [
  "anthropicModel",
  "anthropicMergeModel",
  "anthropicApiKey",
  "githubAccessToken",
  "bitbucketToken",
] as const;

export const entryLabel = (key: string): string => keyLabel(key);

export const entryDescription = (key: string): string | null => keyDescription(key);

export const AI_MODELS: readonly { value: string; label: string }[] = [
  { value: "claude-haiku-4-5", label: "Haiku 4.5 (fast, affordable)" },
  { value: "claude-sonnet-4-5", label: "Sonnet 4.5 (balanced)" },
  { value: "claude-sonnet-4-6", label: "Sonnet 4.6 (balanced, latest)" },
  { value: "claude-opus-4-5", label: "Opus 4.5 (powerful)" },
  { value: "claude-opus-4-6", label: "Opus 4.6 (most capable, latest)" },
];

export const isModelKey = (key: string): boolean => key === "anthropicModel" || key === "anthropicMergeModel";

/** Keys whose value the service is asked about before it is written. */
export const VALIDATED_KEYS: ReadonlySet<string> = new Set(["anthropicApiKey", "githubAccessToken"]);

/** The credential and model entries, in the card's order. */
export function aiEntries(entries: readonly ConfigDetail[]): ConfigDetail[] {
  const byKey = new Map(entries.map((e) => [e.key, e]));
  const out: ConfigDetail[] = [];
  for (const key of AI_ENTRY_KEYS) {
    const entry = byKey.get(key);
    if (entry) out.push(entry);
  }
  // A credential the page does not know yet still belongs here, after the known ones.
  for (const e of entries) if (e.isCredential && !(AI_ENTRY_KEYS as readonly string[]).includes(e.key)) out.push(e);
  return out;
}

const asText = (value: unknown): string =>
  value === null || value === undefined ? "" : typeof value === "string" ? value : JSON.stringify(value);

/**
 * The edit text an edit starts with. A credential always starts empty: the stored value is
 * never put into the field.
 */
export function initialEditText(entry: ConfigDetail): string {
  const value = asText(entry.effectiveValue);
  if (entry.isCredential) return "";
  if (entry.key === "anthropicModel") return value || "claude-haiku-4-5";
  if (entry.key === "anthropicMergeModel") return value;
  return entry.effectiveSource === "default" ? "" : value;
}

/** The value as the row shows it: without one, what the program uses instead ("—" for nothing). */
export function displayValue(entry: ConfigDetail): string {
  return shownValue(entry);
}

export const hasValue = (entry: ConfigDetail): boolean => asText(entry.effectiveValue) !== "";

export const SOURCE_BADGE_CLASS: Readonly<Record<string, string>> = {
  default: "bg-muted text-muted-foreground",
  global: "bg-blue-500/15 text-blue-600 dark:text-blue-400",
  repo: "bg-green-500/15 text-green-600 dark:text-green-400",
  environment: "bg-amber-500/15 text-amber-700 dark:text-amber-400",
};

/** The texts of a save's outcome. */
export const savedText = (key: string, scope: Scope): string => `${entryLabel(key)} updated (${scope})`;
export const rejectedText = (key: string): string =>
  `The ${entryLabel(key)} was rejected by the API. Please check the value and try again.`;
export const unverifiedText = (key: string): string =>
  `${entryLabel(key)} saved but could not be verified — check your network connection.`;
export const clearedText = (key: string, scope: Scope): string => `${entryLabel(key)} ${scope} value removed`;
