import { describe, expect, it } from "vitest";
import { commitPatches, discardAllPatch, discardSomePatch, stashStagedPatch } from "./statusPatch";

describe("commitPatches", () => {
  const status = { branch: "main", aheadCount: 2 };

  it.each([
    {
      name: "a commit puts the branch one further ahead",
      outcome: { pushed: false, amend: false, unstagedCount: 0, status },
      patch: { isClean: true, stagedCount: 0, unstagedCount: 0, aheadCount: 3 },
      branch: { branch: "main", ahead: 3 },
    },
    {
      name: "a commit and push leaves it level",
      outcome: { pushed: true, amend: false, unstagedCount: 4, status },
      patch: { isClean: false, stagedCount: 0, unstagedCount: 4, aheadCount: 0 },
      branch: { branch: "main", ahead: 0 },
    },
    {
      name: "an amend adds no commit, so the ahead count is left alone",
      outcome: { pushed: false, amend: true, unstagedCount: 1, status },
      patch: { isClean: false, stagedCount: 0, unstagedCount: 1 },
      branch: null,
    },
    {
      name: "an amend and push leaves it level",
      outcome: { pushed: true, amend: true, unstagedCount: 0, status },
      patch: { isClean: true, stagedCount: 0, unstagedCount: 0, aheadCount: 0 },
      branch: { branch: "main", ahead: 0 },
    },
    {
      name: "without a status the count starts from zero and no branch is patched",
      outcome: { pushed: false, amend: false, unstagedCount: 0, status: null },
      patch: { isClean: true, stagedCount: 0, unstagedCount: 0, aheadCount: 1 },
      branch: null,
    },
    {
      name: "a detached HEAD (empty branch) patches no branch row",
      outcome: { pushed: false, amend: false, unstagedCount: 0, status: { branch: "", aheadCount: 0 } },
      patch: { isClean: true, stagedCount: 0, unstagedCount: 0, aheadCount: 1 },
      branch: null,
    },
  ])("$name", ({ outcome, patch, branch }) => {
    const result = commitPatches(outcome);
    expect(result.status).toEqual(patch);
    expect(result.branch).toEqual(branch);
  });
});

describe("discard and stash patches", () => {
  it.each([
    { name: "discard all with staged files left", patch: discardAllPatch(2), expected: { isClean: false, unstagedCount: 0 } },
    { name: "discard all with nothing staged", patch: discardAllPatch(0), expected: { isClean: true, unstagedCount: 0 } },
    { name: "discard some, rows left", patch: discardSomePatch(3, 0), expected: { isClean: false, unstagedCount: 3 } },
    { name: "discard the last row", patch: discardSomePatch(0, 0), expected: { isClean: true, unstagedCount: 0 } },
    { name: "discard the last unstaged row, staged left", patch: discardSomePatch(0, 1), expected: { isClean: false, unstagedCount: 0 } },
    { name: "stash staged, unstaged left", patch: stashStagedPatch(2), expected: { isClean: false, stagedCount: 0 } },
    { name: "stash staged, nothing left", patch: stashStagedPatch(0), expected: { isClean: true, stagedCount: 0 } },
  ])("$name", ({ patch, expected }) => {
    expect(patch).toEqual(expected);
  });
});
