import { describe, expect, it, vi } from "vitest";
import { saveCredentials, type SaveDeps } from "./credentials";

function deps(answers: Record<string, "valid" | "invalid" | "unknown">, failSet?: string): SaveDeps & { written: [string, string][] } {
  const written: [string, string][] = [];
  return {
    written,
    validate: vi.fn(async (key: string) => answers[key]),
    set: vi.fn(async (key: string, value: string) => {
      if (key === failSet) throw new Error("disk full");
      written.push([key, value]);
      return "ok";
    }),
  };
}

describe("saveCredentials", () => {
  it("stores only the model when nothing was typed, and validates nothing", async () => {
    const d = deps({});
    expect(await saveCredentials({ anthropicApiKey: "  " }, "claude-opus-4-6", d)).toEqual({
      ok: true,
      line: "Settings saved",
      clearFields: false,
    });
    expect(d.written).toEqual([["anthropicModel", "claude-opus-4-6"]]);
    expect(d.validate).not.toHaveBeenCalled();
  });

  it("a rejected token blocks the key typed with it, while the model is stored anyway", async () => {
    const d = deps({ anthropicApiKey: "valid", githubAccessToken: "invalid" });
    const outcome = await saveCredentials({ anthropicApiKey: "sk-ant-1", githubAccessToken: "ghp_bad" }, "claude-haiku-4-5", d);
    expect(outcome).toEqual({ ok: false, line: "Invalid: GitHub Token — check your credentials", clearFields: false });
    expect(d.written).toEqual([["anthropicModel", "claude-haiku-4-5"]]);
  });

  it("names every rejected row", async () => {
    const d = deps({ anthropicApiKey: "invalid", githubAccessToken: "invalid" });
    const outcome = await saveCredentials({ anthropicApiKey: "a", githubAccessToken: "b" }, "m", d);
    expect(outcome.line).toBe("Invalid: Anthropic Key, GitHub Token — check your credentials");
  });

  it.each([
    [{ anthropicApiKey: "valid", githubAccessToken: "valid" }, "Credentials saved to global config"],
    [{ anthropicApiKey: "valid", githubAccessToken: "unknown" }, "Credentials saved (some could not be verified — check network)"],
  ] as const)("writes trimmed credentials when none is refused (%j)", async (answers, line) => {
    const d = deps(answers);
    const outcome = await saveCredentials({ anthropicApiKey: " sk-ant-1 ", githubAccessToken: "ghp_2" }, "m", d);
    expect(outcome).toEqual({ ok: true, line, clearFields: true });
    expect(d.written).toEqual(
      expect.arrayContaining([
        ["anthropicModel", "m"],
        ["anthropicApiKey", "sk-ant-1"],
        ["githubAccessToken", "ghp_2"],
      ]),
    );
    expect(d.validate).toHaveBeenCalledWith("anthropicApiKey", "sk-ant-1");
  });

  it("fails when a write fails", async () => {
    await expect(saveCredentials({ githubAccessToken: "ghp_2" }, "m", deps({ githubAccessToken: "valid" }, "githubAccessToken"))).rejects.toThrow(
      "disk full",
    );
  });
});
