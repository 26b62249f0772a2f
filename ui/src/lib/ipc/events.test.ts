import { describe, expect, it } from "vitest";
import { emit, listen } from "./events";

// The map is checked by the type checker (npm run typecheck): a misspelt event or a payload
// of the wrong shape fails the build. The calls below never run.
function typeChecks() {
  // @ts-expect-error: no such event
  void emit("repo-fs-chnged", { repoPath: "/r" });
  // @ts-expect-error: the payload lacks repoPath
  void emit("repo-fs-changed", { path: "/r" });
  // @ts-expect-error: an event with a payload needs it
  void emit("open-tab");
  void emit("menu:fetch");
  void emit("toggle-commit-bar");
  void listen("branch-patch", ({ payload }) => payload.branch.length);
}

describe("the events map", () => {
  it("exists only for the type checker", () => {
    expect(typeof typeChecks).toBe("function");
  });
});
