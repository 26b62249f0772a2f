// AI usage and what it costs: prices per model (the user's override, the published table, or
// the price of the model's family), costs of recorded usage, and the texts the usage card shows.

import type { PricingOverride, TokenUsage } from "@/lib/types";

/** US dollars per million tokens. */
export type Price = PricingOverride;

export type UsageByModel = Record<string, Record<string, Partial<TokenUsage>>>;
export type Overrides = Record<string, Price>;

const price = (input: number, output: number, cacheWrite: number, cacheRead: number): Price => ({
  input,
  output,
  cacheWrite,
  cacheRead,
});

export const PRICE_TABLE: Readonly<Record<string, Price>> = {
  "claude-opus-4-6": price(5, 25, 6.25, 0.5),
  "claude-opus-4-5": price(5, 25, 6.25, 0.5),
  "claude-opus-4-1": price(15, 75, 18.75, 1.5),
  "claude-opus-4": price(15, 75, 18.75, 1.5),
  "claude-sonnet-4-6": price(3, 15, 3.75, 0.3),
  "claude-sonnet-4-5": price(3, 15, 3.75, 0.3),
  "claude-sonnet-4": price(3, 15, 3.75, 0.3),
  "claude-haiku-4-5": price(1, 5, 1.25, 0.1),
  "claude-haiku-3-5": price(0.8, 4, 1, 0.08),
  "claude-haiku-3": price(0.25, 1.25, 0.3, 0.03),
};

// Checked in this order: a name is priced by the first family it mentions.
const FAMILIES: readonly [string, Price][] = [
  ["opus", price(5, 25, 6.25, 0.5)],
  ["sonnet", price(3, 15, 3.75, 0.3)],
  ["haiku", price(1, 5, 1.25, 0.1)],
];

export const FEATURE_LABELS: Readonly<Record<string, string>> = {
  commit: "Commit Messages",
  pr: "Pull Requests",
  release: "Release Notes",
  test: "Prompt Tests",
  "merge-conflict": "Merge Conflict",
  "merge-file": "Merge File",
};

export const featureLabel = (feature: string): string => FEATURE_LABELS[feature] ?? feature;

/** The model's price: its override, else its row of the table, else its family's; null when unknown. */
export function priceOf(model: string, overrides: Overrides): Price | null {
  if (Object.hasOwn(overrides, model)) return overrides[model];
  if (Object.hasOwn(PRICE_TABLE, model)) return PRICE_TABLE[model];
  const name = model.toLowerCase();
  for (const [family, familyPrice] of FAMILIES) if (name.includes(family)) return familyPrice;
  return null;
}

export interface Counts {
  requests: number;
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
}

const ZERO: Counts = { requests: 0, inputTokens: 0, outputTokens: 0, cacheCreationTokens: 0, cacheReadTokens: 0 };
const COUNT_KEYS = Object.keys(ZERO) as (keyof Counts)[];

/** A record's counts, a missing or unreadable number counting as 0. */
export function countsOf(record: Partial<TokenUsage> | null | undefined): Counts {
  const out = { ...ZERO };
  for (const key of COUNT_KEYS) {
    const value = record?.[key];
    out[key] = typeof value === "number" && Number.isFinite(value) ? value : 0;
  }
  return out;
}

export function addCounts(a: Counts, b: Counts): Counts {
  const out = { ...a };
  for (const key of COUNT_KEYS) out[key] += b[key];
  return out;
}

export const hasCache = (c: Counts): boolean => c.cacheCreationTokens > 0 || c.cacheReadTokens > 0;

/** Dollars for `counts` at `price`; null without a price. */
export function costOf(counts: Counts, p: Price | null): number | null {
  if (!p) return null;
  return (
    (counts.inputTokens / 1_000_000) * p.input +
    (counts.outputTokens / 1_000_000) * p.output +
    (counts.cacheCreationTokens / 1_000_000) * p.cacheWrite +
    (counts.cacheReadTokens / 1_000_000) * p.cacheRead
  );
}

export interface FeatureRow {
  feature: string;
  label: string;
  counts: Counts;
  cost: number | null;
}

export interface ModelRow {
  model: string;
  counts: Counts;
  cost: number | null;
  overridden: boolean;
  features: FeatureRow[];
}

export interface UsageSummary {
  models: ModelRow[];
  totals: Counts;
  /** The models' costs added up; a model without a price adds nothing. */
  totalCost: number;
}

/** The usage card's rows: models by name (locale order), their features by key. */
export function summarizeUsage(usage: UsageByModel, overrides: Overrides): UsageSummary {
  const models: ModelRow[] = [];
  let totals = { ...ZERO };
  let totalCost = 0;
  for (const model of Object.keys(usage).sort((a, b) => a.localeCompare(b))) {
    const p = priceOf(model, overrides);
    const byFeature = usage[model] ?? {};
    const features = Object.keys(byFeature)
      .sort()
      .map((feature) => {
        const counts = countsOf(byFeature[feature]);
        return { feature, label: featureLabel(feature), counts, cost: costOf(counts, p) };
      });
    const counts = features.reduce((sum, f) => addCounts(sum, f.counts), { ...ZERO });
    // The model's cost from its summed counts, not the sum of rounded feature costs.
    const cost = costOf(counts, p);
    models.push({ model, counts, cost, overridden: Object.hasOwn(overrides, model), features });
    totals = addCounts(totals, counts);
    totalCost += cost ?? 0;
  }
  return { models, totals, totalCost };
}

/** 2.0M, 1.5k, or the number in the user's locale format. */
export function formatTokens(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}k`;
  return n.toLocaleString();
}

/** "—" without a cost, "<$0.01" below half a cent, else dollars with two decimals; always after "~". */
export function formatCost(cost: number | null): string {
  if (cost === null) return "~—";
  if (cost < 0.005) return "~<$0.01";
  return `~$${cost.toFixed(2)}`;
}

export const requestsText = (n: number): string => `${n.toLocaleString()} request${n === 1 ? "" : "s"}`;

/** A price field's number: text that is not a number, or is below 0, counts as 0. */
export function parsePriceField(text: string): number {
  const trimmed = text.trim();
  if (trimmed === "") return 0;
  const n = Number(trimmed);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** The four price fields as text, from the model's current price (0 each without one). */
export function priceFields(p: Price | null): Record<keyof Price, string> {
  const q = p ?? price(0, 0, 0, 0);
  return { input: String(q.input), output: String(q.output), cacheWrite: String(q.cacheWrite), cacheRead: String(q.cacheRead) };
}

export function priceFromFields(fields: Record<keyof Price, string>): Price {
  return {
    input: parsePriceField(fields.input),
    output: parsePriceField(fields.output),
    cacheWrite: parsePriceField(fields.cacheWrite),
    cacheRead: parsePriceField(fields.cacheRead),
  };
}
