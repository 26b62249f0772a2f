import { describe, expect, it } from "vitest";
import themeCss from "@/index.css?raw";
import type { CommitStats, RepoSummary } from "@/lib/types";
import {
  calendarCells,
  CHART_DETAILS,
  recentReleases,
  releaseDay,
  ciTargets,
  HEAT_EMPTY,
  HEAT_STEPS,
  heatColour,
  longDay,
  figures,
  filterAndSortRepos,
  knownRepos,
  openedAgo,
  lastPathComponent,
  needsAttention,
  peakHour,
  repoFilterLabel,
  statsRepos,
  statusParts,
  weeklySums,
} from "./rules";

function summary(over: Partial<RepoSummary> = {}): RepoSummary {
  return {
    branch: "main",
    detachedAt: null,
    unborn: false,
    hasRemote: true,
    isClean: true,
    stagedCount: 0,
    unstagedCount: 0,
    aheadCount: 0,
    behindCount: 0,
    inProgressOp: null,
    lastCommit: null,
    ...over,
  };
}

describe("repository cards", () => {
  it.each([
    ["clean and even", {}, ["Clean", "Up to date"], false],
    ["ahead only", { aheadCount: 2 }, ["Clean", "2 Ahead"], false],
    ["behind", { behindCount: 3 }, ["Clean", "3 Behind"], true],
    ["dirty", { isClean: false, stagedCount: 1, unstagedCount: 4 }, ["1 Staged", "4 Unstaged"], true],
    ["merging", { inProgressOp: "merge" }, ["Clean", "Up to date"], true],
    ["no remote: nothing about syncing", { hasRemote: false }, ["Clean"], false],
  ] as const)("%s", (_name, over, texts, amber) => {
    const s = summary(over);
    expect(statusParts(s).map((p) => p.text)).toEqual(texts);
    expect(needsAttention(s)).toBe(amber);
  });

  it("asks CI only for repositories on a branch", () => {
    const map = new Map([
      ["/r/a", summary({ branch: "dev" })],
      ["/r/b", summary({ branch: "HEAD", detachedAt: "abc1234" })],
    ]);
    expect(ciTargets(map)).toEqual([{ repoPath: "/r/a", branch: "dev" }]);
  });

  it("names a repository by its last path component", () => {
    expect(lastPathComponent("/home/me/src/korvane/")).toBe("korvane");
    expect(lastPathComponent("C:\\work\\app")).toBe("app");
  });
});

describe("weekly sums", () => {
  it("adds days Sunday to Saturday, keeps empty weeks, labels each week by its Sunday", () => {
    // 2026-03-04 is a Wednesday; its week runs Mar 1 (Sun) to Mar 7 (Sat).
    const weeks = weeklySums(
      [
        { day: "2026-03-04", value: 2 },
        { day: "2026-03-07", value: 1 },
        { day: "2026-03-08", value: 0 },
        { day: "2026-03-15", value: 0 },
        { day: "2026-03-22", value: 5 },
      ],
      "2026-03-25",
    );
    expect(weeks).toEqual([
      { label: "Mar 1", commits: 3 },
      { label: "Mar 8", commits: 0 },
      { label: "Mar 15", commits: 0 },
      { label: "Mar 22", commits: 5 },
    ]);
  });

  // Today is Monday 2025-12-15. A label never lies after today, and a day after today (a clock
  // that ran ahead) is never drawn.
  const TODAY = "2025-12-15";
  it.each<[string, { day: string; value: number }[], { label: string; commits: number }[]]>([
    ["the current week, begun yesterday, is labelled by its Sunday, not its coming Saturday", [
      { day: "2025-12-10", value: 1 },
      { day: "2025-12-14", value: 2 },
      { day: "2025-12-15", value: 3 },
    ], [
      { label: "Dec 7", commits: 1 },
      { label: "Dec 14", commits: 5 },
    ]],
    ["a day after today is left out, and with it a week that starts after today", [
      { day: "2025-12-15", value: 1 },
      { day: "2025-12-16", value: 4 },
      { day: "2025-12-21", value: 9 },
    ], [{ label: "Dec 14", commits: 1 }]],
    ["only days after today: no weeks", [{ day: "2025-12-20", value: 2 }], []],
    ["no days", [], []],
  ])("%s", (_name, byDate, want) => {
    expect(weeklySums(byDate, TODAY)).toEqual(want);
  });

  it("takes the days in any order, across a year end, and ends at the week holding the last day", () => {
    expect(
      weeklySums(
        [
          { day: "2026-01-03", value: 1 },
          { day: "2025-12-28", value: 4 },
        ],
        "2026-01-05",
      ),
    ).toEqual([{ label: "Dec 28", commits: 5 }]);
  });
});

describe("figures and filters", () => {
  it("finds the busiest hour, the first one on a tie", () => {
    const hours = [
      { hour: "08:00", commits: 1 },
      { hour: "10:00", commits: 7 },
      { hour: "14:00", commits: 7 },
    ];
    expect(peakHour(hours)?.hour).toBe("10:00");
    expect(peakHour([{ hour: "00:00", commits: 0 }])).toBeNull();
  });

  it("shows the six figures in order", () => {
    const stats = { total: 12345, avgPerDay: 3.456, activeDays: 40, totalDays: 90, currentStreak: 2, longestStreak: 9, totalReleases: 4 };
    expect(figures(stats as CommitStats).map((f) => `${f.value} ${f.label}`)).toEqual([
      `${(12345).toLocaleString()} commits`,
      "3.5 per day",
      "40 of 90d",
      "2d current streak",
      "9d longest streak",
      "4 releases",
    ]);
  });

  it("narrows the statistics to the selected open repositories", () => {
    const open = ["/r/a", "/r/b", "/r/c"];
    expect(statsRepos(open, [])).toEqual(open);
    expect(statsRepos(open, ["/r/c", "/r/a"])).toEqual(["/r/a", "/r/c"]);
    // A selection whose repositories were all closed since covers everything again.
    expect(statsRepos(open, ["/gone"])).toEqual(open);
    expect([0, 1, 3].map(repoFilterLabel)).toEqual(["All repos", "1 repo", "3 repos"]);
  });
});

describe("activity calendar", () => {
  it("lays every day from first to last into Sunday-first week columns", () => {
    // 2026-03-04 is a Wednesday: the first column starts three rows down.
    const cells = calendarCells(
      [
        { day: "2026-03-04", value: 1 },
        { day: "2026-03-09", value: 4 },
        { day: "2026-03-12", value: 9 }, // after today: not drawn, and not the busiest day either
      ],
      "2026-03-09",
    );
    expect(cells.map((c) => [c.day, c.week, c.weekday, c.value])).toEqual([
      ["2026-03-04", 0, 3, 1],
      ["2026-03-05", 0, 4, 0],
      ["2026-03-06", 0, 5, 0],
      ["2026-03-07", 0, 6, 0],
      ["2026-03-08", 1, 0, 0],
      ["2026-03-09", 1, 1, 4],
    ]);
    expect(cells[1].fill).toBe(HEAT_EMPTY);
    expect(cells[5].fill).toBe(HEAT_STEPS[3]);
    expect(longDay("2026-03-04")).toBe("4 Mar 2026");
  });

  it.each([
    [0, 8, HEAT_EMPTY],
    [1, 8, HEAT_STEPS[0]],
    [2, 8, HEAT_STEPS[0]],
    [3, 8, HEAT_STEPS[1]],
    [6, 8, HEAT_STEPS[2]],
    [8, 8, HEAT_STEPS[3]],
  ])("a day of %i commits against a busiest day of %i", (value, max, colour) => {
    expect(heatColour(value, max)).toBe(colour);
  });
});

describe("the activity calendar's colours", () => {
  // Perceptual (OKLab) colour of "#rrggbb" or "hsl(h s% l%)".
  function oklab(colour: string): [number, number, number] {
    let rgb: number[];
    const hsl = /^hsl\(([\d.]+) ([\d.]+)% ([\d.]+)%\)$/.exec(colour);
    if (hsl) {
      const [h, s, l] = [Number(hsl[1]), Number(hsl[2]) / 100, Number(hsl[3]) / 100];
      const f = (n: number) => {
        const k = (n + h / 30) % 12;
        return l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1));
      };
      rgb = [f(0), f(8), f(4)];
    } else {
      rgb = [1, 3, 5].map((i) => Number.parseInt(colour.slice(i, i + 2), 16) / 255);
    }
    const [r, g, b] = rgb.map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    const [l, m, s] = [
      0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b,
      0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b,
      0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b,
    ].map(Math.cbrt);
    return [
      0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
      1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
      0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
    ];
  }
  function themeColours(selector: string): Map<string, string> {
    const block = themeCss.slice(themeCss.indexOf(`${selector} {`));
    const body = block.slice(0, block.indexOf("}"));
    return new Map([...body.matchAll(/(--chart-heat-[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
  }

  // The description promises a busier day a stronger colour, in the light theme (darker
  // purple) and the dark one (lighter) alike: each step stands further from an empty day.
  it.each([":root", ".dark"])("draws each busier step further from an empty day in %s", (selector) => {
    const colours = themeColours(selector);
    const empty = oklab(colours.get("--chart-heat-empty")!);
    const distances = [1, 2, 3, 4].map((n) => Math.hypot(...oklab(colours.get(`--chart-heat-${n}`)!).map((v, i) => v - empty[i])));
    for (let i = 1; i < distances.length; i++) expect(distances[i]).toBeGreaterThan(distances[i - 1]);
    expect(CHART_DETAILS.calendar.description).not.toMatch(/darker|lighter|purple/i);
  });
});

describe("repository list", () => {
  const NOW = Date.UTC(2026, 5, 1);
  const MIN = 60_000;

  it.each([
    [30_000, "Just now"],
    [5 * MIN, "5m ago"],
    [3 * 60 * MIN, "3h ago"],
    [29 * 24 * 60 * MIN, "29d ago"],
    [45 * 24 * 60 * MIN, "1mo ago"],
  ])("opened %i ms ago reads %s", (ago, label) => {
    expect(openedAgo(NOW - ago, NOW)).toBe(label);
  });

  const list = knownRepos(
    ["/src/zeta", "/src/Alpha"],
    { paths: ["/src/Alpha", "/old/beta", "/old/gamma"], timestamps: { "/src/Alpha": 30, "/old/beta": 50, "/old/gamma": 10 } },
    new Map([
      ["/src/zeta", summary({ isClean: false, unstagedCount: 1 })],
      ["/src/Alpha", summary()],
    ]),
  );

  it("lists open repositories and recent ones once each", () => {
    expect(list.map((r) => [r.name, r.open, r.lastOpened])).toEqual([
      ["zeta", true, 0],
      ["Alpha", true, 30],
      ["beta", false, 50],
      ["gamma", false, 10],
    ]);
  });

  it.each([
    ["recent", "", ["beta", "Alpha", "gamma", "zeta"]],
    ["name", "", ["Alpha", "beta", "gamma", "zeta"]],
    ["status", "", ["zeta", "Alpha", "beta", "gamma"]],
    ["name", "OLD", ["beta", "gamma"]],
    ["name", "alp", ["Alpha"]],
  ] as const)("sorted by %s with filter %j", (sort, filter, names) => {
    expect(filterAndSortRepos(list, filter, sort).map((r) => r.name)).toEqual(names);
  });
});

describe("recent releases", () => {
  it("lists the last 20 newest first, with unreadable dates last", () => {
    const many = Array.from({ length: 25 }, (_, i) => ({ tag: `v${i}`, repo: "a", date: `2026-01-${String(i + 1).padStart(2, "0")}` }));
    const shown = recentReleases([{ tag: "odd", repo: "a", date: "soon" }, ...many]);
    expect(shown).toHaveLength(20);
    expect(shown[0].tag).toBe("v24");
    expect(shown[19].tag).toBe("v5");
    expect(recentReleases([{ tag: "odd", repo: "a", date: "soon" }, many[0]]).map((r) => r.tag)).toEqual(["v0", "odd"]);
  });

  it.each([
    ["2026-03-04", "4 Mar 2026"],
    ["2026-03-04T10:00:00", "4 Mar 2026"],
    ["not a date", "not a date"],
  ])("shows %j as %j", (date, shown) => {
    expect(releaseDay(date)).toBe(shown);
  });
});
