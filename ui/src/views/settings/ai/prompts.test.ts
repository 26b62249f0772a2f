import { describe, expect, it } from "vitest";
import type { ConfigDetail } from "@/lib/types";
import { canRestore, canTest, IDLE_TRIAL, PROMPT_DEFINITIONS, promptState, trialReducer, type TrialState } from "./prompts";

const commit = PROMPT_DEFINITIONS[0];
const DEFAULT = "Write a commit message.";

function entry(effectiveValue: unknown, effectiveSource: string): ConfigDetail {
  return {
    key: "commitSystemPrompt",
    type: "string",
    isCredential: false,
    effectiveValue: effectiveValue as ConfigDetail["effectiveValue"],
    effectiveSource,
    layers: { default: null, global: null, repo: null },
    globalConfigExists: true,
  };
}

describe("promptState", () => {
  it.each([
    { why: "nothing stored", entries: [entry(null, "default")], value: DEFAULT, source: "default" },
    { why: "no entry at all", entries: [], value: DEFAULT, source: "default" },
    { why: "an empty stored text", entries: [entry("", "global")], value: DEFAULT, source: "global" },
    { why: "a global text", entries: [entry("Be terse.", "global")], value: "Be terse.", source: "global" },
    { why: "a repository copy of the default", entries: [entry(DEFAULT, "repo")], value: DEFAULT, source: "repo" },
    { why: "a text from no layer that differs", entries: [entry("Other.", "default")], value: "Other.", source: "global" },
    { why: "a value that is not text", entries: [entry(["x"], "default")], value: DEFAULT, source: "default" },
  ])("$why", ({ entries, value, source }) => {
    expect(promptState(commit, { commit: DEFAULT, pr: "", release: "" }, entries)).toEqual({
      defaultValue: DEFAULT,
      effectiveValue: value,
      effectiveSource: source,
    });
  });

  it("reads a missing default as empty", () => {
    expect(promptState(commit, null, null)).toEqual({ defaultValue: "", effectiveValue: "", effectiveSource: "default" });
  });
});

describe("canRestore", () => {
  it.each([
    { text: DEFAULT, source: "default", can: false },
    { text: "edited", source: "default", can: true },
    // A stored copy of the default still overrides later changes of the built-in prompt.
    { text: DEFAULT, source: "repo", can: true },
    { text: DEFAULT, source: "global", can: true },
  ] as const)("text $text from $source: $can", ({ text, source, can }) => {
    expect(canRestore(text, { defaultValue: DEFAULT, effectiveValue: DEFAULT, effectiveSource: source })).toBe(can);
  });
});

describe("trial runs", () => {
  const run = (actions: Parameters<typeof trialReducer>[1][]): TrialState => actions.reduce(trialReducer, IDLE_TRIAL);

  it("goes from running to the answer, or to the failure text", () => {
    expect(run([{ type: "start", run: 1 }])).toEqual({ status: "running", run: 1 });
    expect(run([{ type: "start", run: 1 }, { type: "answer", run: 1, text: "feat: x" }])).toEqual({
      status: "done",
      run: 1,
      text: "feat: x",
    });
    expect(
      run([
        { type: "start", run: 1 },
        { type: "failure", run: 1, message: "No Anthropic API key configured." },
      ]),
    ).toEqual({ status: "done", run: 1, text: "Error: No Anthropic API key configured." });
  });

  it("ignores an answer of a run that is no longer the current one", () => {
    const late = run([
      { type: "start", run: 1 },
      { type: "start", run: 2 },
      { type: "answer", run: 1, text: "old" },
    ]);
    expect(late).toEqual({ status: "running", run: 2 });
    const afterReset = run([{ type: "start", run: 1 }, { type: "reset" }, { type: "answer", run: 1, text: "old" }]);
    expect(afterReset).toEqual(IDLE_TRIAL);
    // A second answer to a finished run does not replace the first.
    const twice = run([
      { type: "start", run: 1 },
      { type: "answer", run: 1, text: "first" },
      { type: "failure", run: 1, message: "late" },
    ]);
    expect(twice).toMatchObject({ text: "first" });
  });

  it("allows a test only with text and while none runs", () => {
    expect(canTest("prompt", IDLE_TRIAL)).toBe(true);
    expect(canTest("  \n", IDLE_TRIAL)).toBe(false);
    expect(canTest("prompt", { status: "running", run: 1 })).toBe(false);
    expect(canTest("prompt", { status: "done", run: 1, text: "x" })).toBe(true);
  });
});
