import { describe, expect, it } from "vitest";
import type { HealthReport } from "@/lib/types";
import { environmentRows, versionAtLeast } from "./environment";

describe("git version against the minimum", () => {
  it.each([
    ["2.35.0", true],
    ["2.39.5", true],
    ["2.34.9", false],
    ["git version 2.40.1.windows.1", true],
    ["2.35", true],
    ["2.4", false],
    ["10.0.0", true],
    ["unknown", false],
  ])("%s: %s", (version, ok) => {
    expect(versionAtLeast(version, "2.35.0")).toBe(ok);
  });
});

describe("environment rows", () => {
  const base: HealthReport = {
    git: { installed: true, version: "2.39.5" },
    lfs: { installed: true, version: "3.3.0" },
    anthropic: { configured: true, valid: true },
    github: { configured: true, valid: true },
  };
  it.each([
    { name: "all good", report: base, rows: [["good", "v2.39.5"], ["good", "API key valid"], ["good", "token valid"], ["good", "v3.3.0"]] },
    {
      name: "old git, rejected key, unverified token, no LFS",
      report: {
        git: { installed: true, version: "2.30.1" },
        lfs: { installed: false, version: null },
        anthropic: { configured: true, valid: false },
        github: { configured: true, valid: null },
      },
      rows: [
        ["error", "v2.30.1 — requires >= v2.35.0"],
        ["error", "API key invalid — check your key"],
        ["warning", "token configured — could not verify"],
        ["warning", "optional — install from "],
      ],
    },
    {
      name: "no git, nothing configured",
      report: { ...base, git: { installed: false, version: null }, anthropic: { configured: false, valid: null }, github: { configured: false, valid: null } },
      rows: [
        ["error", "not found — requires >= v2.35.0"],
        ["warning", "optional for AI features — configure below or set ANTHROPIC_API_KEY"],
        ["warning", "optional for PR features — configure below or set GITHUB_TOKEN"],
        ["good", "v3.3.0"],
      ],
    },
    {
      name: "git without a version",
      report: { ...base, git: { installed: true, version: null } },
      rows: [["error", "version unavailable — requires >= v2.35.0"], ["good", "API key valid"], ["good", "token valid"], ["good", "v3.3.0"]],
    },
  ] as { name: string; report: HealthReport; rows: string[][] }[])("$name", ({ report, rows }) => {
    const got = environmentRows(report);
    expect(got.map((r) => r.label)).toEqual(["Git (>= 2.35.0)", "Anthropic", "GitHub", "Git LFS"]);
    expect(got.map((r) => [r.level, r.detail])).toEqual(rows);
  });
});

describe("where a missing credential is entered", () => {
  const report: HealthReport = {
    git: { installed: true, version: "2.39.5" },
    lfs: { installed: true, version: "3.3.0" },
    anthropic: { configured: false, valid: null },
    github: { configured: false, valid: null },
  };
  it.each([
    ["below", "configure below"],
    ["settings", "add it in Settings › AI & Credentials"],
  ] as const)("%s: the rows point at the place that exists", (place, words) => {
    const details = environmentRows(report, place).map((r) => r.detail);
    expect(details[1]).toBe(`optional for AI features — ${words} or set ANTHROPIC_API_KEY`);
    expect(details[2]).toBe(`optional for PR features — ${words} or set GITHUB_TOKEN`);
  });
});
