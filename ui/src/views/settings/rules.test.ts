import { describe, expect, it } from "vitest";
import {
  canReveal,
  canSave,
  displayValue,
  entryAge,
  environmentNote,
  fetchIntervalLabel,
  fieldProblem,
  initialEditText,
  keyDescription,
  keyLabel,
  KNOWN_KEYS,
  resolveLayers,
  showsBuiltIn,
  rowActions,
  settingsTabOf,
  sourceOf,
  stashesShown,
  writesGlobal,
} from "./rules";

describe("which layer a value comes from", () => {
  it.each([
    ["the repository's value over the global one", { default: "origin", global: "upstream", repo: "fork" }, "fork", "repo"],
    ["the global value over the default", { default: "origin", global: "upstream", repo: null }, "upstream", "global"],
    ["the default when neither file holds one", { default: "origin", global: null, repo: null }, "origin", "default"],
    ["nothing at all", { default: null, global: null, repo: null }, null, "default"],
    ["a repository value that is empty text still overrides", { default: "5", global: "10", repo: "" }, "", "repo"],
    ["a repository value of false still overrides", { default: null, global: true, repo: false }, false, "repo"],
  ])("%s", (_, layers, value, source) => {
    expect(resolveLayers(layers)).toEqual({ value, source });
  });
});

describe("the buttons of a row and the file each writes", () => {
  const labels = (source: string, isCredential = false) =>
    rowActions({ effectiveSource: source, isCredential }).map((a) => `${a.label}→${a.scope}`);

  it.each([
    ["default", false, ["Set for this repo→repo", "Set globally→global"]],
    ["global", false, ["Edit→global", "Override locally→repo"]],
    ["repo", false, ["Clear repo override→repo", "Edit→repo"]],
    ["global", true, ["Remove credential→global", "Edit→global", "Override locally→repo"]],
    ["repo", true, ["Clear repo override→repo", "Edit→repo"]],
    // A token from the environment: no file to edit or clear, but a file's value would win.
    ["environment", true, ["Set for this repo→repo", "Set globally→global"]],
    // A source the page does not know is treated as the built-in default, never as a file.
    ["somewhere", false, ["Set for this repo→repo", "Set globally→global"]],
  ])("a %s value (credential: %s)", (source, isCredential, expected) => {
    expect(labels(source, isCredential)).toEqual(expected);
  });

  it("writes the global file only for the global scope", () => {
    expect([writesGlobal("global"), writesGlobal("repo")]).toEqual([true, false]);
  });
});

describe("a token the program takes from the environment", () => {
  const fromEnvironment = {
    key: "githubAccessToken",
    effectiveSource: "environment",
    effectiveValue: "••••abcd",
    environmentVariable: "GITHUB_TOKEN",
    isCredential: true,
  };
  it("names its variable and is never revealed, unlike a stored one", () => {
    expect(sourceOf(fromEnvironment)).toBe("environment");
    expect(environmentNote(fromEnvironment)).toBe("From GITHUB_TOKEN in the environment. A value set here takes its place.");
    expect(canReveal(fromEnvironment)).toBe(false);
    expect(canReveal({ ...fromEnvironment, effectiveSource: "global" })).toBe(true);
    expect(canReveal({ ...fromEnvironment, effectiveSource: "global", effectiveValue: null })).toBe(false);
    expect(environmentNote({ ...fromEnvironment, effectiveSource: "global" })).toBeNull();
  });
});

describe("the text an editor starts with", () => {
  const entry = (key: string, effectiveSource: string, effectiveValue: unknown, isCredential = false) => ({ key, effectiveSource, effectiveValue, isCredential });
  it.each([
    ["a stored credential never comes back into the field", entry("githubAccessToken", "global", "••••abcd", true), ""],
    ["the AI model preselects the affordable one when unset", entry("anthropicModel", "default", null), "claude-haiku-4-5"],
    ["the merge model preselects nothing when unset", entry("anthropicMergeModel", "default", null), ""],
    ["the clone protocol starts on https", entry("preferredCloneProtocol", "default", null), "https"],
    ["the fetch interval starts on 5 minutes", entry("autoFetchInterval", "default", null), "5"],
    ["the fetch interval keeps a stored number", entry("autoFetchInterval", "repo", 15), "15"],
    ["a key at its default starts empty", entry("defaultRemote", "default", "origin"), ""],
    ["a key set in a file starts with that value", entry("defaultRemote", "global", "upstream"), "upstream"],
  ])("%s", (_, e, expected) => {
    expect(initialEditText(e)).toBe(expected);
  });
});

describe("what a row shows", () => {
  it.each([
    // Without a value a row shows what the program uses instead, and "—" only when that is nothing.
    [{ key: "defaultRemote", effectiveValue: null }, null, "origin"],
    [{ key: "defaultRemote", effectiveValue: "" }, null, "origin"],
    [{ key: "preferredCloneProtocol", effectiveValue: null }, null, "https"],
    [{ key: "autoFetchInterval", effectiveValue: null }, null, "Every 5 minutes"],
    [{ key: "anthropicModel", effectiveValue: null }, null, "claude-haiku-4-5"],
    [{ key: "anthropicMergeModel", effectiveValue: null }, null, "Same as AI Model"],
    [{ key: "prBaseBranch", effectiveValue: null }, null, "The remote's default branch"],
    [{ key: "showStashesInGraph", effectiveValue: null }, null, "true"],
    [{ key: "defaultCloneDirectory", effectiveValue: null }, null, "None — the clone dialog starts at the last folder used"],
    [{ key: "anthropicApiKey", effectiveValue: null }, null, "Not set — optional for AI features, or set ANTHROPIC_API_KEY"],
    [{ key: "githubAccessToken", effectiveValue: "" }, null, "Not set — optional for PR features, or set GITHUB_TOKEN"],
    [{ key: "someFutureKey", effectiveValue: null }, null, "—"],
    [{ key: "defaultRemote", effectiveValue: "upstream" }, null, "upstream"],
    [{ key: "showStashesInGraph", effectiveValue: false }, null, "false"],
    [{ key: "autoFetchInterval", effectiveValue: "10" }, null, "Every 10 minutes"],
    [{ key: "autoFetchInterval", effectiveValue: "15" }, null, "15"],
    [{ key: "githubAccessToken", effectiveValue: "••••abcd" }, null, "••••abcd"],
    [{ key: "githubAccessToken", effectiveValue: "••••abcd" }, "ghp_revealed", "ghp_revealed"],
  ])("%j revealed as %s shows %s", (entry, revealed, expected) => {
    expect(displayValue(entry, revealed)).toBe(expected);
  });

  it("shows an interval without an option in minutes", () => {
    expect([fetchIntervalLabel("0"), fetchIntervalLabel("30"), fetchIntervalLabel("15")]).toEqual([
      "Never (manual only)",
      "Every 30 minutes",
      "15 min",
    ]);
  });

  it.each([
    [true, true],
    [false, false],
    ["FALSE", false],
    ["false", false],
    ["no", true],
    [null, true],
    [undefined, true],
  ])("stashes in the graph for %j: %s", (value, shown) => {
    expect(stashesShown(value)).toBe(shown);
  });
});

describe("the words for each key", () => {
  // An identifier: a word that starts in lower case and goes on in upper case ("showStashes"), unlike "GitHub".
  const camelCase = /\b[a-z]+[A-Z]/;

  it("labels every key the core knows in words, never by its identifier", () => {
    // The core's key table, in its order (core/settings/config.cpp).
    const coreKeys = [
      "protectedBranches", "defaultRemote", "prBaseBranch", "autoFetchInterval", "anthropicModel", "anthropicMergeModel",
      "anthropicApiKey", "githubAccessToken", "bitbucketToken", "buildCommand", "testCommand", "defaultCloneDirectory",
      "preferredCloneProtocol", "commitSystemPrompt", "prSystemPrompt", "releaseSystemPrompt", "gitflowMode",
      "gitflowDevelopBranch", "gitflowProductionBranch", "gitflowFeaturePrefix", "gitflowHotfixPrefix", "gitflowBugfixPrefix",
      "gitflowReleasePrefix", "gitflowSupportPrefix", "lfsSuggestThreshold", "lfsCommitGuardEnabled", "lfsCustomExtensions",
      "showStashesInGraph",
    ];
    expect(KNOWN_KEYS).toEqual(coreKeys);
    for (const key of KNOWN_KEYS) {
      const label = keyLabel(key);
      expect(label, key).not.toBe(key);
      expect(label, key).not.toMatch(camelCase);
      expect(label.charAt(0), key).toBe(label.charAt(0).toUpperCase());
      const description = keyDescription(key);
      if (description !== null) expect(description, key).not.toMatch(/\b[a-z]+[A-Z]\w*\b/);
    }
    expect(keyLabel("showStashesInGraph")).toBe("Show stashes in commit graph");
  });

  it.each([
    ["someFutureKey", "Some Future Key"],
    ["lfsHTTPTimeout", "Lfs HTTP Timeout"],
    ["retry_count", "Retry count"],
    ["x", "X"],
  ])("a key the page does not know yet (%s) still reads as words", (key, label) => {
    expect(keyLabel(key)).toBe(label);
    expect(keyLabel(key)).not.toMatch(camelCase);
  });

  it("marks a value the program falls back to, but not an empty list that a file holds", () => {
    expect(showsBuiltIn({ effectiveValue: null })).toBe(true);
    expect(showsBuiltIn({ effectiveValue: "" })).toBe(true);
    expect(showsBuiltIn({ effectiveValue: [] })).toBe(false);
    expect(showsBuiltIn({ effectiveValue: false })).toBe(false);
  });
});

describe("field validation", () => {
  it.each([
    ["githubAccessToken", true, "   ", false, null],
    ["githubAccessToken", true, "  ghp_abc123  ", true, null],
    ["githubAccessToken", true, "ghp_abc 123", false, "A token has no spaces or line breaks."],
    ["githubAccessToken", true, "ghp_abc\n123", false, "A token has no spaces or line breaks."],
    ["autoFetchInterval", false, "15", true, null],
    ["autoFetchInterval", false, "-1", false, "Enter a whole number of minutes."],
    ["autoFetchInterval", false, "1.5", false, "Enter a whole number of minutes."],
    ["defaultRemote", false, "my remote", true, null],
    ["defaultRemote", false, "", false, null],
  ])("%s %j", (key, isCredential, text, savable, problem) => {
    expect(fieldProblem(key, isCredential, text)).toBe(problem);
    expect(canSave(key, isCredential, text, false)).toBe(savable);
  });

  it("never saves while a call runs", () => {
    expect(canSave("defaultRemote", false, "origin", true)).toBe(false);
  });
});

describe("the error history's ages", () => {
  const now = Date.parse("2026-03-01T12:00:00Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [0, "just now"],
    [59, "just now"],
    [60, "1m ago"],
    [59 * 60 + 59, "59m ago"],
    [3600, "1h ago"],
    [24 * 3600 - 1, "23h ago"],
    [24 * 3600, "1d ago"],
    [9 * 86_400 + 5, "9d ago"],
  ])("%i s → %s", (seconds, text) => {
    expect(entryAge(ago(seconds), now)).toBe(text);
  });
});

it.each([
  [undefined, "general"],
  ["ai", "ai"],
  ["developer", "developer"],
  ["nonsense", "general"],
  [42, "general"],
])("a request for the settings tab %j opens %s", (requested, tab) => {
  expect(settingsTabOf(requested)).toBe(tab);
});
