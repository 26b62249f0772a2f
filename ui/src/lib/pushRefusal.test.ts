import { describe, expect, it } from "vitest";
import { offersLease, pushRefusalOf, refusalSentence } from "./pushRefusal";

const failure = (details: unknown, code = "GIT_FAILURE") => ({ code, message: "git failed: ! [rejected] ...", details });
const where = { branch: "topic", remote: "origin", remoteBranch: "topic" };

describe("pushRefusalOf", () => {
  it.each([
    ["a diverged branch", failure({ rejected: "non-fast-forward", ...where }), "non-fast-forward"],
    ["a remote with unseen commits", failure({ rejected: "fetch-first", ...where }), "fetch-first"],
    ["a lease that no longer holds", failure({ rejected: "stale-lease", ...where }), "stale-lease"],
    ["an unknown refusal", failure({ rejected: "hook-declined", ...where }), null],
    ["details without a destination", failure({ rejected: "non-fast-forward", branch: "topic" }), null],
    ["an empty remote", failure({ rejected: "non-fast-forward", ...where, remote: "" }), null],
    ["other details (conflicts)", failure({ conflicts: [] }, "MERGE_CONFLICT"), null],
    ["no details", failure(undefined), null],
    ["a plain string", "! [rejected] topic -> topic (non-fast-forward)", null],
    ["an object with a numeric code", { code: 1, message: "m", details: { rejected: "non-fast-forward", ...where } }, null],
  ])("reads %s", (_name, error, kind) => {
    expect(pushRefusalOf(error)?.kind ?? null).toBe(kind);
  });

  it("keeps where the push went, which may differ from the branch name", () => {
    const r = pushRefusalOf(failure({ rejected: "non-fast-forward", branch: "fix", remote: "upstream", remoteBranch: "release" }));
    expect(r).toEqual({ kind: "non-fast-forward", branch: "fix", remote: "upstream", remoteBranch: "release" });
    expect(refusalSentence(r!)).toBe("upstream/release has commits that fix no longer has, so the push was refused.");
  });

  it("offers the lease push only where our own history was rewritten", () => {
    expect(
      (["non-fast-forward", "fetch-first", "stale-lease"] as const).map((kind) => offersLease({ kind, ...where })),
    ).toEqual([true, false, false]);
  });
});
