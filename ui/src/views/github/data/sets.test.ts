import { describe, expect, it } from "vitest";
import type { QueryState } from "@/lib/query";
import { shownOf } from "./sets";
import { branchRows } from "./useRepositorySets";

const state = (over: Partial<QueryState<string>> = {}): QueryState<string> => ({
  data: undefined,
  error: undefined,
  loading: false,
  settled: false,
  ...over,
});

describe("what a set shows", () => {
  it.each<[string, QueryState<string>, QueryState<string> | undefined, { data: string | undefined; loading: boolean; error: string | null }]>([
    ["nothing asked yet", state(), undefined, { data: undefined, loading: false, error: null }],
    ["first read under way: the only spinner", state({ loading: true }), undefined, { data: undefined, loading: true, error: null }],
    ["a kept answer read again: no spinner", state({ data: "kept", loading: true }), undefined, { data: "kept", loading: false, error: null }],
    [
      "new filters unanswered: the earlier filters' list stays, without a spinner",
      state({ loading: true }),
      state({ data: "before" }),
      { data: "before", loading: false, error: null },
    ],
    ["new filters answered: theirs wins", state({ data: "now" }), state({ data: "before" }), { data: "now", loading: false, error: null }],
    ["a failed read says why and keeps the data", state({ data: "kept", error: new Error("offline"), settled: true }), undefined, { data: "kept", loading: false, error: "offline" }],
    ["a failure read again: quiet until it settles", state({ error: new Error("offline"), loading: true }), undefined, { data: undefined, loading: true, error: null }],
  ])("%s", (_name, now, before, expected) => {
    expect(shownOf(now, before)).toEqual(expected);
  });
});

describe("branch rows", () => {
  const row = { name: "main" };
  it.each<[string, unknown, unknown[]]>([
    ["a list, from older cores", [row], [row]],
    ["the list's record", { branches: [row] }, [row]],
    ["no answer yet", undefined, []],
    ["a record without rows", { total: 0 }, []],
  ])("%s", (_name, answer, rows) => {
    expect(branchRows(answer)).toEqual(rows);
  });
});
