import { beforeEach, describe, expect, it, vi } from "vitest";
import type { HealthReport } from "@/lib/types";
import { runUsagePing, TELEMETRY_KEY, type PingDeps, type PingQuery } from "./usagePing";

const logged: [string, string, unknown][] = [];
vi.mock("@/lib/errors", async (original) => ({
  ...(await original<typeof import("@/lib/errors")>()),
  uiLog: (category: string, message: string, data?: unknown) => logged.push([category, message, data]),
}));

function report(anthropic: boolean, github: boolean): HealthReport {
  return {
    git: { installed: true, version: "2.39.5" },
    lfs: { installed: false, version: null },
    anthropic: { configured: anthropic, valid: null },
    github: { configured: github, valid: null },
  };
}

function deps(overrides: Partial<PingDeps> = {}) {
  const send = vi.fn((_query: PingQuery): Promise<unknown> => Promise.resolve(null));
  const all: PingDeps = {
    healthCheck: () => Promise.resolve(report(true, true)),
    osInfo: () => Promise.resolve({ type: "Linux", version: "12", arch: "x86_64", locale: "de-DE" }),
    installId: () => Promise.resolve("id-1"),
    send,
    browserLanguage: () => "fr-FR",
    ...overrides,
  };
  return { all, send: (overrides.send as typeof send | undefined) ?? send };
}

beforeEach(() => {
  localStorage.clear();
  logged.length = 0;
});

describe("usage ping", () => {
  it("sends the query once with the configured features", async () => {
    const { all, send } = deps();
    await runUsagePing("0.38.0", all);
    expect(send).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenCalledWith({
      v: "0.38.0",
      os: "linux",
      osv: "12",
      arch: "x86_64",
      lang: "de-DE",
      features: "ai_ant,gh",
      client: "app",
      env: "prod",
      id: "id-1",
    });
    expect(logged).toEqual([
      ["pulse", "Sending telemetry ping", { v: "0.38.0", os: "linux", osv: "12", arch: "x86_64", lang: "de-DE", features: "ai_ant,gh", env: "prod", id: "id-1" }],
    ]);
  });

  it.each([
    { name: "no credentials", health: () => Promise.resolve(report(false, false)), features: "none" },
    { name: "only a GitHub token", health: () => Promise.resolve(report(false, true)), features: "gh" },
    { name: "a failed health check", health: () => Promise.reject(new Error("down")), features: "none" },
  ])("names the features with $name", async ({ health, features }) => {
    const { all, send } = deps({ healthCheck: health });
    await runUsagePing("0.38.0", all);
    expect(send.mock.calls[0][0]).toMatchObject({ features });
  });

  it.each([
    { stored: "false", sends: false },
    { stored: "0", sends: false },
    { stored: "true", sends: true },
    { stored: null, sends: true },
  ])("with the switch stored as $stored sends: $sends", async ({ stored, sends }) => {
    if (stored !== null) localStorage.setItem(TELEMETRY_KEY, stored);
    const osInfo = vi.fn(() => Promise.resolve({ type: "Linux", version: "12", arch: "x86_64", locale: null }));
    const { all, send } = deps({ osInfo });
    await runUsagePing("0.38.0", all);
    expect(send).toHaveBeenCalledTimes(sends ? 1 : 0);
    if (!sends) {
      // Nothing about the machine is even gathered.
      expect(osInfo).not.toHaveBeenCalled();
      expect(logged).toEqual([["pulse", "Skipped — telemetry disabled", undefined]]);
    }
  });

  it.each([
    { locale: null, browser: "fr-FR", lang: "fr-FR" },
    { locale: null, browser: undefined, lang: "unknown" },
  ])("falls back for the language to $lang", async ({ locale, browser, lang }) => {
    const { all, send } = deps({
      osInfo: () => Promise.resolve({ type: "Linux", version: "12", arch: "aarch64", locale }),
      browserLanguage: () => browser,
    });
    await runUsagePing("0.38.0", all);
    expect(send.mock.calls[0][0]).toMatchObject({ lang });
  });

  it("sends nothing when the install id fails, and rejects", async () => {
    const { all, send } = deps({ installId: () => Promise.reject(new Error("disk full")) });
    await expect(runUsagePing("0.38.0", all)).rejects.toThrow("disk full");
    expect(send).not.toHaveBeenCalled();
  });

  it("ignores a failing request", async () => {
    const send = vi.fn((_query: PingQuery): Promise<unknown> => Promise.reject(new Error("offline")));
    const { all } = deps({ send });
    await expect(runUsagePing("0.38.0", all)).resolves.toBeUndefined();
    expect(send).toHaveBeenCalledTimes(1);
  });
});
