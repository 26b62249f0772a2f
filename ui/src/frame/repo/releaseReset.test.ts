import { describe, expect, it } from "vitest";
import { resetsOnBranchChange, resetsOnRefresh } from "./releaseReset";

const PROTECTED = ["main", "master", "develop"];

describe("release wizard resets", () => {
  it.each<[string, string | undefined, string | undefined, boolean, boolean]>([
    ["develop to a feature branch", "develop", "feature/x", false, true],
    ["a feature branch to another", "feature/x", "feature/y", false, true],
    ["develop to a release branch", "develop", "release/1.2.0", false, false],
    ["a release branch back to develop", "release/1.2.0", "develop", false, false],
    ["main to a release branch", "main", "release/1.2.0", false, false],
    ["a feature branch to a release branch", "feature/x", "release/1.2.0", false, true],
    ["develop to a detached HEAD", "develop", "", false, true],
    ["the same branch again", "develop", "develop", false, false],
    ["the first status of the tab", undefined, "develop", false, false],
    ["any switch while a release is in progress", "develop", "feature/x", true, false],
  ])("branch change: %s", (_name, from, to, inProgress, expected) => {
    expect(resetsOnBranchChange(from, to, PROTECTED, inProgress)).toBe(expected);
  });

  it.each<[string, string, boolean, boolean, boolean]>([
    ["a fetch while the sheet is open", "remote-fetched", true, false, true],
    ["a change on disk while the sheet is open", "fs-changed", true, false, true],
    ["the wizard's own or another view's mutation", "mutation", true, false, false],
    ["a user refresh", "user-refresh", true, false, false],
    ["a fetch while the sheet is closed", "remote-fetched", false, false, false],
    ["a change on disk while a release is in progress", "fs-changed", true, true, false],
  ])("refresh: %s", (_name, reason, open, inProgress, expected) => {
    expect(resetsOnRefresh(reason, open, inProgress)).toBe(expected);
  });
});
