import { describe, expect, it } from "vitest";
import { formatCost, formatTokens, parsePriceField, priceOf, summarizeUsage, type Overrides } from "./pricing";

const custom: Overrides = { "claude-haiku-4-5": { input: 2, output: 10, cacheWrite: 0, cacheRead: 0 } };

describe("priceOf", () => {
  it.each([
    { model: "claude-haiku-4-5", input: 2, why: "an override wins over the table" },
    { model: "claude-opus-4-1", input: 15, why: "a table row" },
    { model: "claude-opus-4", input: 15, why: "a table row that is a prefix of others" },
    { model: "claude-3-opus-legacy", input: 5, why: "the opus family" },
    { model: "Claude-SONNET-next", input: 3, why: "the sonnet family, whatever the case" },
    { model: "my-haiku", input: 1, why: "the haiku family" },
  ])("$model: $why", ({ model, input }) => {
    expect(priceOf(model, custom)?.input).toBe(input);
  });

  it("knows no price for a model of no known family", () => {
    expect(priceOf("mistral-large", custom)).toBeNull();
    // Names of the object's own prototype are not models with prices.
    expect(priceOf("constructor", {})).toBeNull();
  });
});

describe("formatTokens and formatCost", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1_000, "1.0k"],
    [1_500, "1.5k"],
    [2_000_000, "2.0M"],
    [1_250_000, "1.3M"],
  ])("%d tokens read %s", (n, text) => {
    expect(formatTokens(n)).toBe(text);
  });

  it.each([
    [null, "~—"],
    [0, "~<$0.01"],
    [0.004, "~<$0.01"],
    [0.005, "~$0.01"],
    [12.345, "~$12.35"],
  ])("a cost of %s reads %s", (cost, text) => {
    expect(formatCost(cost)).toBe(text);
  });
});

describe("parsePriceField", () => {
  it.each([
    ["", 0],
    ["   ", 0],
    ["abc", 0],
    ["-3", 0],
    ["2.5", 2.5],
    [" 0.08 ", 0.08],
  ])("%j is saved as %d", (text, value) => {
    expect(parsePriceField(text)).toBe(value);
  });
});

describe("summarizeUsage", () => {
  const usage = {
    "mistral-large": { commit: { inputTokens: 5_000_000, outputTokens: 1_000_000, requests: 3 } },
    "claude-sonnet-4-5": {
      test: { inputTokens: 1_000_000, outputTokens: 0, cacheCreationTokens: 1_000_000, cacheReadTokens: 1_000_000, requests: 1 },
      commit: { inputTokens: 500_000, outputTokens: 100_000, requests: 2 },
    },
    "claude-3-opus-legacy": { pr: { inputTokens: 100, outputTokens: 50 } },
  };

  it("sorts models by name and features by key, and adds up each model's features", () => {
    const s = summarizeUsage(usage, {});
    expect(s.models.map((m) => m.model)).toEqual(["claude-3-opus-legacy", "claude-sonnet-4-5", "mistral-large"]);
    const sonnet = s.models[1];
    expect(sonnet.features.map((f) => [f.feature, f.label])).toEqual([
      ["commit", "Commit Messages"],
      ["test", "Prompt Tests"],
    ]);
    expect(sonnet.counts).toEqual({
      requests: 3,
      inputTokens: 1_500_000,
      outputTokens: 100_000,
      cacheCreationTokens: 1_000_000,
      cacheReadTokens: 1_000_000,
    });
    // 1.5 × 3 + 0.1 × 15 + 1 × 3.75 + 1 × 0.3
    expect(sonnet.cost).toBeCloseTo(10.05, 10);
    // A missing number counts as 0.
    expect(s.models[0].counts.requests).toBe(0);
  });

  it("leaves a model without a price out of the total, which still counts its tokens", () => {
    const s = summarizeUsage(usage, {});
    const mistral = s.models[2];
    expect(mistral.cost).toBeNull();
    expect(formatCost(mistral.cost)).toBe("~—");
    expect(s.totalCost).toBeCloseTo(10.05 + (100 / 1e6) * 5 + (50 / 1e6) * 25, 10);
    expect(s.totals.inputTokens).toBe(6_500_100);
    expect(s.totals.requests).toBe(6);
  });

  it("prices with an override at once, and marks the model", () => {
    const s = summarizeUsage(usage, { "mistral-large": { input: 1, output: 2, cacheWrite: 0, cacheRead: 0 } });
    const mistral = s.models.find((m) => m.model === "mistral-large")!;
    expect(mistral.overridden).toBe(true);
    expect(mistral.cost).toBeCloseTo(7, 10);
    expect(s.models.find((m) => m.model === "claude-sonnet-4-5")!.overridden).toBe(false);
  });

  it("reads a tiny total as less than a cent", () => {
    const s = summarizeUsage({ "claude-haiku-4-5": { commit: { inputTokens: 4_000, requests: 1 } } }, {});
    expect(formatCost(s.totalCost)).toBe("~<$0.01");
  });
});
