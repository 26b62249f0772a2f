import { beforeEach, describe, expect, it, vi } from "vitest";
import { call, CommandFailure, emit } from "@/lib/ipc";
import { finishFeature, finishHotfix, setUpstream } from "./gitflow";

vi.mock("@/lib/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/ipc")>()),
  call: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
}));

const toast = vi.fn();
vi.mock("sonner", () => ({ toast: (...args: unknown[]) => toast(...args) }));

const reportError = vi.fn();
const notifyWarning = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  reportError: (...args: unknown[]) => reportError(...args),
  notifyWarning: (...args: unknown[]) => notifyWarning(...args),
}));

const REPO = "/w/f";
const scopes = () =>
  vi.mocked(emit).mock.calls.filter(([e]) => e === "korvane:refresh").map(([, p]) => (p as { scopes: string[] }).scopes);

beforeEach(() => {
  vi.mocked(call).mockReset();
  vi.mocked(emit).mockClear();
  toast.mockReset();
  reportError.mockReset();
  notifyWarning.mockReset();
});

describe("finishing git-flow branches", () => {
  it.each([
    [
      "a finished bugfix",
      { result: "success", mergedInto: ["develop", "main"] },
      { toast: ["Bugfix finished", { description: "bugfix/x merged into develop, main and deleted." }], warning: null },
      ["sidebar-core", "status", "log"],
    ],
    [
      "a conflict",
      { result: "conflict", step: "merge", conflicts: ["a.txt"] },
      { toast: null, warning: ["Merge conflict", "Resolve conflicts and retry. Branch bugfix/x was not deleted."] },
      ["sidebar-core", "status"],
    ],
  ])("%s", async (_, answer, shown, announced) => {
    vi.mocked(call).mockResolvedValue(answer);
    await finishFeature(REPO, "bugfix/x", "bugfix");
    expect(vi.mocked(call)).toHaveBeenCalledWith("finish_feature", { repoPath: REPO, branch: "bugfix/x", squash: false });
    expect(toast.mock.calls[0] ?? null).toEqual(shown.toast);
    expect(notifyWarning.mock.calls[0] ?? null).toEqual(shown.warning);
    expect(scopes()).toEqual([announced]);
  });

  it("a hotfix sends no message for an empty one, and a refusal keeps its dialog open", async () => {
    vi.mocked(call).mockResolvedValueOnce({ result: "success", tag: "v1.0.1" });
    expect(await finishHotfix(REPO, "hotfix/1.0.1", "v1.0.1", "")).toBe(true);
    expect(vi.mocked(call)).toHaveBeenCalledWith("finish_hotfix", { repoPath: REPO, branch: "hotfix/1.0.1", tagName: "v1.0.1", tagMessage: null });
    expect(toast.mock.calls[0]).toEqual(["Hotfix finished", { description: "hotfix/1.0.1 merged, tagged v1.0.1, and deleted." }]);

    vi.mocked(call).mockRejectedValueOnce(new CommandFailure("finish_hotfix", "Failed to create tag v1.0.1: exists"));
    expect(await finishHotfix(REPO, "hotfix/1.0.1", "v1.0.1", "Hotfix 1.0.1")).toBe(false);
    expect(reportError.mock.calls[0][0]).toBe("Finish hotfix failed");
  });

  it("setting an upstream shows the core's text and refreshes branches and status", async () => {
    vi.mocked(call).mockResolvedValue("Set upstream for dev → origin/dev");
    await setUpstream(REPO, "dev", "origin", "dev");
    expect(toast.mock.calls[0]).toEqual(["Upstream set", { description: "Set upstream for dev → origin/dev" }]);
    expect(scopes()).toEqual([["sidebar-core", "status"]]);
  });
});
