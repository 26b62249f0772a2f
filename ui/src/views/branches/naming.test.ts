import { describe, expect, it } from "vitest";
import {
  BRANCH_NAME_RULE,
  checkRename,
  composeBranchName,
  kebabCase,
  newBranchNameError,
  storyId,
  type GitflowConfig,
  type NameParts,
} from "./naming";

describe("the branch name rule", () => {
  it.each([
    ["feature/KORV-0012-fix-login", true],
    ["release/1.2.0", true],
    ["a", true],
    ["9_x.y-z", true],
    [" x", false],
    ["-x", false],
    [".x", false],
    ["/x", false],
    ["x y", false],
    ["x~1", false],
    ["x:y", false],
    ["", false],
  ])("%j matches: %s", (name, ok) => {
    expect(BRANCH_NAME_RULE.test(name)).toBe(ok);
  });
});

describe("kebab case", () => {
  it.each([
    ["Fix Login!", "fix-login"],
    ["  leading and trailing  ", "leading-and-trailing"],
    ["many   blanks\tand\ttabs", "many-blanks-and-tabs"],
    ["--dashes -- everywhere--", "dashes-everywhere"],
    ["Ünïcode & symbols #1", "ncode-symbols-1"],
    ["already-kebab", "already-kebab"],
    ["!!!", ""],
  ])("%j becomes %j", (text, kebab) => {
    expect(kebabCase(text)).toBe(kebab);
  });
});

describe("story ids", () => {
  it.each([
    ["12", "KORV-0012"],
    ["1", "KORV-0001"],
    ["1234", "KORV-1234"],
    ["123456", "KORV-123456"],
  ])("digits %j give %j", (digits, id) => {
    expect(storyId(digits)).toBe(id);
  });
});

describe("composing a name", () => {
  const base: NameParts = { freeForm: false, freeFormName: "", type: "feature", storyDigits: "", description: "" };
  const flow: GitflowConfig = {
    developBranch: "develop",
    productionBranch: "main",
    prefixes: { feature: "feat/", hotfix: "hf/", release: "rel/" },
  };

  it.each<[string, Partial<NameParts>, GitflowConfig | null, string]>([
    ["story id and description", { storyDigits: "12", description: "Fix Login!" }, null, "feature/KORV-0012-fix-login"],
    ["description only", { description: "Add thing" }, null, "feature/add-thing"],
    ["story id only", { type: "bugfix", storyDigits: "7" }, null, "bugfix/KORV-0007"],
    ["nothing", { type: "hotfix" }, null, ""],
    ["a description that kebab-cases to nothing", { description: "!!" }, null, ""],
    ["other: kebab description, no prefix", { type: "other", storyDigits: "3", description: "Tidy Up" }, null, "tidy-up"],
    ["release: trimmed version", { type: "release", description: " 1.2.0 " }, null, "release/1.2.0"],
    ["release without a version", { type: "release", description: "  " }, null, ""],
    ["free form as typed", { freeForm: true, freeFormName: " x", description: "ignored" }, null, " x"],
    ["git-flow prefix", { description: "New UI" }, flow, "feat/new-ui"],
    ["git-flow release prefix", { type: "release", description: "2.0.0" }, flow, "rel/2.0.0"],
    ["git-flow without a bugfix prefix", { type: "bugfix", description: "b" }, flow, "bugfix/b"],
  ])("%s", (_, parts, gitflow, name) => {
    expect(composeBranchName({ ...base, ...parts }, gitflow)).toBe(name);
  });
});

describe("new name validation", () => {
  const existing = ["main", "feature/a"];
  it.each([
    ["", null],
    ["feature/b", null],
    [" x", "Invalid branch name. Use letters, numbers, /, -, _, or ."],
    ["feature/a", "A branch with this name already exists."],
  ])("%j", (name, error) => {
    expect(newBranchNameError(name, existing)).toBe(error);
  });
});

describe("rename checks", () => {
  it.each([
    ["   ", { kind: "error", message: "Branch name cannot be empty" }],
    [" old ", { kind: "unchanged" }],
    ["new name", { kind: "error", message: "Branch name cannot contain spaces" }],
    ["-new", { kind: "error", message: "Branch name cannot start with a hyphen" }],
    ["a..b", { kind: "error", message: "Branch name contains invalid characters" }],
    ["a~1", { kind: "error", message: "Branch name contains invalid characters" }],
    ["a^", { kind: "error", message: "Branch name contains invalid characters" }],
    ["a:b", { kind: "error", message: "Branch name contains invalid characters" }],
    [" new ", { kind: "ok", name: "new" }],
  ])("%j", (typed, check) => {
    expect(checkRename("old", typed)).toEqual(check);
  });
});
