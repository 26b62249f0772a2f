import { act, useEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CommitStats } from "@/lib/types";
import { callsOf, installFakeCore } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { useInsights } from "./useInsights";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

type Insights = ReturnType<typeof useInsights>;
let insights: Insights;
function Probe({ paths }: { paths: readonly string[] }) {
  const state = useInsights(paths);
  useEffect(() => {
    insights = state;
  });
  return null;
}

function stats(total: number, authors: string[]): CommitStats {
  return {
    total,
    avgPerDay: 1,
    activeDays: 1,
    totalDays: 90,
    currentStreak: 1,
    longestStreak: 1,
    totalReleases: 0,
    byAuthor: authors.map((author) => ({ author, commits: 1 })),
    byBranch: [],
    byDate: [],
    byDayOfWeek: [],
    byHour: [],
    byHourDow: [],
    byRepo: [],
    linesByAuthor: [],
    releases: [],
    releasesByMonth: [],
  };
}

afterEach(() => unmountAll());

describe("the insights' statistics", () => {
  it("drops the answers to a range the filters have left, whichever arrives last", async () => {
    const pending: { days: number; lines: boolean; answer: (s: CommitStats) => void }[] = [];
    installFakeCore({
      get_commit_stats: (args) =>
        new Promise<CommitStats>((answer) => pending.push({ days: args.days as number, lines: args.lines !== false, answer })),
    });
    mount(<Probe paths={["/r/a"]} />);
    await settle();
    expect(insights.loading).toBe(true);
    act(() => insights.filters.setDays(365));
    await settle();
    const answer = (days: number, lines: boolean, total: number) =>
      act(() => pending.find((p) => p.days === days && p.lines === lines)!.answer(stats(total, ["Ada"])));

    await answer(365, false, 365);
    await settle();
    expect(insights.stats?.total).toBe(365);
    expect(insights.chartStats).toBeNull();
    expect(insights.loading).toBe(false);
    await answer(365, true, 366);
    await answer(90, false, 90);
    await answer(90, true, 91);
    await settle();
    expect(insights.stats?.total).toBe(366);
    expect(insights.chartStats?.total).toBe(366);
  });

  it("keeps the author list of the unfiltered answer while one author is chosen", async () => {
    installFakeCore({
      get_commit_stats: (args) => (args.author ? stats(3, [args.author as string]) : stats(9, ["Ada", "Bo", "Cy"])),
    });
    mount(<Probe paths={["/r/a", "/r/b"]} />);
    await settle();
    expect(insights.filters.authors).toEqual(["Ada", "Bo", "Cy"]);
    act(() => insights.filters.setAuthor("Bo"));
    await settle();
    expect(insights.stats?.total).toBe(3);
    expect(insights.author).toBe("Bo");
    expect(insights.filters.authors).toEqual(["Ada", "Bo", "Cy"]);

    // Narrowing to one repository asks for that one alone; an empty choice means all of them.
    act(() => insights.filters.setSelected(["/r/b"]));
    await settle();
    act(() => insights.filters.setSelected([]));
    await settle();
    expect(callsOf("get_commit_stats").map((a) => a.repoPaths)).toEqual([
      ["/r/a", "/r/b"],
      ["/r/a", "/r/b"],
      ["/r/a", "/r/b"],
      ["/r/a", "/r/b"],
      ["/r/b"],
      ["/r/b"],
      ["/r/a", "/r/b"],
      ["/r/a", "/r/b"],
    ]);
  });
});
