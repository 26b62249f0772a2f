// The three user-editable system prompts: where each one's text comes from, and the states of
// a trial run in the prompt editor.

import type { ConfigDetail, DefaultPrompts } from "@/lib/types";

export type PromptFeature = "commit" | "pr" | "release";

export interface PromptDefinition {
  feature: PromptFeature;
  label: string;
  key: string;
  description: string;
}

export const PROMPT_DEFINITIONS: readonly PromptDefinition[] = [
  {
    feature: "commit",
    label: "Commit Messages",
    key: "commitSystemPrompt",
    description:
      "This prompt instructs the AI how to generate commit messages. Your staged diff, branch name, and recent commits are provided separately — this prompt controls style and formatting rules.",
  },
  {
    feature: "pr",
    label: "Pull Requests",
    key: "prSystemPrompt",
    description:
      "This prompt instructs the AI how to generate pull request titles and descriptions. Your branch commits, diff stats, and changed files are provided separately — this prompt controls structure and tone.",
  },
  {
    feature: "release",
    label: "Release Notes",
    key: "releaseSystemPrompt",
    description:
      "This prompt instructs the AI how to generate release notes and changelogs. Your version number, commit history, and diff are provided separately — this prompt controls grouping, formatting, and writing style.",
  },
];

export type PromptSource = "default" | "global" | "repo";

export interface PromptState {
  defaultValue: string;
  effectiveValue: string;
  effectiveSource: PromptSource;
}

/**
 * A prompt's text and source. A configuration layer that holds the prompt names the source even
 * when its text equals the built-in one; with no layer holding it, a text other than the default
 * can only have come from the global file.
 */
export function promptState(
  definition: PromptDefinition,
  defaults: Partial<DefaultPrompts> | null | undefined,
  entries: readonly ConfigDetail[] | null | undefined,
): PromptState {
  const builtIn = defaults?.[definition.feature];
  const defaultValue = typeof builtIn === "string" ? builtIn : "";
  const entry = entries?.find((e) => e.key === definition.key);
  const stored = entry?.effectiveValue;
  const effectiveValue = typeof stored === "string" && stored !== "" ? stored : defaultValue;
  let effectiveSource: PromptSource;
  if (entry && entry.effectiveSource !== "default") {
    effectiveSource = entry.effectiveSource === "repo" ? "repo" : "global";
  } else {
    effectiveSource = effectiveValue === defaultValue ? "default" : "global";
  }
  return { defaultValue, effectiveValue, effectiveSource };
}

export const PROMPT_BADGES: Readonly<Record<PromptSource, { text: string; className: string }>> = {
  default: { text: "default", className: "bg-muted text-muted-foreground" },
  global: { text: "custom (global)", className: "bg-amber-500/15 text-amber-600 dark:text-amber-400" },
  repo: { text: "custom (repo)", className: "bg-blue-500/15 text-blue-600 dark:text-blue-400" },
};

/**
 * Restoring removes the prompt from both configuration files, so it is offered whenever the
 * text differs from the default or some file still holds the prompt (even a copy of the default).
 */
export function canRestore(text: string, state: PromptState): boolean {
  return text !== state.defaultValue || state.effectiveSource !== "default";
}

// ---- trial runs -------------------------------------------------------------------------

/** A trial: none started yet, one running, or the last one's answer (or failure text). */
export type TrialState =
  | { status: "idle" }
  | { status: "running"; run: number }
  | { status: "done"; run: number; text: string };

export type TrialAction =
  | { type: "start"; run: number }
  | { type: "answer"; run: number; text: string }
  | { type: "failure"; run: number; message: string }
  | { type: "reset" };

export const IDLE_TRIAL: TrialState = { status: "idle" };

/** Only the answer of the run in progress counts; a run dropped by a reset or a newer start is ignored. */
export function trialReducer(state: TrialState, action: TrialAction): TrialState {
  switch (action.type) {
    case "start":
      return { status: "running", run: action.run };
    case "answer":
    case "failure":
      if (state.status !== "running" || state.run !== action.run) return state;
      return {
        status: "done",
        run: action.run,
        text: action.type === "answer" ? action.text : `Error: ${action.message}`,
      };
    case "reset":
      return IDLE_TRIAL;
  }
}

/** An answer shown as a failure (red): the core's and the page's failure texts both begin so. */
export const isErrorAnswer = (text: string): boolean => text.startsWith("Error:");

export const canTest = (text: string, trial: TrialState): boolean => trial.status !== "running" && text.trim() !== "";
