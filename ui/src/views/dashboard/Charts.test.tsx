import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommitStats } from "@/lib/types";
import { mount, unmountAll } from "@/test/render";
import { ChartDetail } from "./Charts";
import { LINE_SERIES } from "./charts/chartData";
import { commits } from "./charts/theme";
import { HEAT_STEPS } from "./rules";
import type { ChartId } from "./rules";

// The test page lays nothing out; the charts are given the width a real box would report.
class FixedWidth {
  constructor(private readonly report: ResizeObserverCallback) {}
  observe() {
    const entry = { contentRect: { width: 640, height: 200, top: 0, left: 0 } } as unknown as ResizeObserverEntry;
    this.report([entry], this as unknown as ResizeObserver);
  }
  unobserve() {}
  disconnect() {}
}

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

// Wednesday 4 March 2026 to Tuesday 17 March: three week columns, the first starting midweek.
const stats: CommitStats = {
  total: 8,
  avgPerDay: 0.6,
  activeDays: 4,
  totalDays: 14,
  currentStreak: 1,
  longestStreak: 1,
  totalReleases: 0,
  byAuthor: [{ author: "Ada", commits: 8 }],
  byBranch: [],
  byDate: [
    { day: "2026-03-04", value: 1 },
    { day: "2026-03-08", value: 4 },
    { day: "2026-03-14", value: 2 },
    { day: "2026-03-17", value: 1 },
  ],
  byDayOfWeek: WEEKDAYS.map((day) => ({ day, commits: day === "Mon" ? 1234 : 3 })),
  byHour: Array.from({ length: 24 }, (_, h) => ({ hour: `${String(h).padStart(2, "0")}:00`, commits: h === 9 ? 180 : 0 })),
  byHourDow: [],
  byRepo: [],
  linesByAuthor: [{ author: "Ada", added: 1200, deleted: 300 }],
  releases: [],
  releasesByMonth: [],
};

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  vi.stubGlobal("ResizeObserver", FixedWidth);
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  vi.unstubAllGlobals();
});

async function draw(id: ChartId, shown: CommitStats = stats) {
  act(() => root.render(<ChartDetail id={id} stats={shown} />));
  // The measured width arrives on the next animation frame.
  await act(() => new Promise((done) => setTimeout(done, 50)));
}

const tip = () => container.querySelector(".visx-tooltip");
const tipTexts = () => [...(tip()?.querySelectorAll("p, li, div") ?? [])].map((e) => e.textContent);
const hoverTargets = () => [...container.querySelectorAll<SVGRectElement>('svg.chart-surface rect[fill="transparent"]')];
const day = (fill: string) => container.querySelector<SVGRectElement>(`rect.calendar-day[fill="${fill}"]`)!;

describe("chart tooltips", () => {
  it.each<[ChartId, () => Element, string[]]>([
    ["weekday", () => hoverTargets()[1], ["Mon", "1,234 commits"]],
    ["hourly", () => hoverTargets()[9], ["09:00", "180 commits"]],
    ["lines", () => hoverTargets()[0], ["Ada", "+1,200 lines", "-300 lines"]],
    ["weekly", () => hoverTargets()[0], ["Week of Mar 1", "1 commit"]],
    ["calendar", () => day(HEAT_STEPS[3]), ["8 Mar 2026", "4 commits"]],
    ["calendar", () => day(HEAT_STEPS[0]), ["4 Mar 2026", "1 commit"]],
  ])("%s: hovering shows its label and value, leaving hides them", async (id, target, want) => {
    await draw(id);
    expect(tip()).toBeNull();
    const el = target();
    act(() => {
      el.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
      el.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
    });
    expect(tipTexts().filter((t) => t !== "")).toEqual(want);
    act(() => el.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
    expect(tip()).toBeNull();
  });
});

describe("tip counts", () => {
  it.each([
    [1, ["+1 line", "-1 line"], "1 commit"],
    [2, ["+2 lines", "-2 lines"], "2 commits"],
    [1200, ["+1,200 lines", "-1,200 lines"], "1,200 commits"],
  ])("%i reads %j and %s", (n, lines, commitText) => {
    expect(LINE_SERIES.map((s) => s.tip(n))).toEqual(lines);
    expect(commits(n)).toBe(commitText);
  });
});

describe("value axes", () => {
  it.each<[ChartId, string, string[]]>([
    ["weekday", "left", ["0", "350", "700", "1050", "1400"]],
    ["hourly", "left", ["0", "45", "90", "135", "180"]],
    ["contributors", "bottom", ["0", "2", "4", "6", "8"]],
    ["lines", "bottom", ["0", "300", "600", "900", "1,200"]],
  ])("%s: five round ticks from 0 to at least the largest value", async (id, side, want) => {
    await draw(id);
    const labels = [...container.querySelectorAll(`.visx-axis-${side} text`)].map((t) => t.textContent);
    expect(labels).toEqual(want);
  });
});

describe("activity calendar", () => {
  it("draws each day in its week's column, Sunday on top, the first week from its first day", async () => {
    await draw("calendar");
    const cells = [...container.querySelectorAll<SVGRectElement>("rect.calendar-day")];
    expect(cells).toHaveLength(14);
    const at = (el: SVGRectElement) => ({ x: Number(el.getAttribute("x")), y: Number(el.getAttribute("y")) });
    const columns = [...new Set(cells.map((c) => at(c).x))].sort((a, b) => a - b);
    const rows = [...new Set(cells.map((c) => at(c).y))].sort((a, b) => a - b);
    expect(columns).toHaveLength(3);
    expect(rows).toHaveLength(7);
    const place = (el: SVGRectElement) => [columns.indexOf(at(el).x), rows.indexOf(at(el).y)];
    expect(place(day(HEAT_STEPS[0]))).toEqual([0, 3]); // Wednesday the 4th
    expect(place(day(HEAT_STEPS[3]))).toEqual([1, 0]); // Sunday the 8th
    expect(place(day(HEAT_STEPS[1]))).toEqual([1, 6]); // Saturday the 14th
    // The first column holds Wednesday to Saturday only; nothing fills the days before the first.
    expect(cells.filter((c) => at(c).x === columns[0]).map((c) => rows.indexOf(at(c).y))).toEqual([3, 4, 5, 6]);
  });
});

describe("names along the left", () => {
  it("cuts a name too long for the axis with an ellipsis and keeps the whole name in its title", async () => {
    const long = "Maximiliane Konstantinopoulou-Wetherby";
    await draw("contributors", { ...stats, byAuthor: [{ author: long, commits: 5 }, { author: "Ada", commits: 3 }] });
    const labels = [...container.querySelectorAll(".visx-axis-left text")];
    const cut = labels.find((t) => t.querySelector("title"))!;
    expect(cut.querySelector("title")!.textContent).toBe(long);
    const shown = cut.textContent!.slice(long.length);
    expect(shown.endsWith("\u2026")).toBe(true);
    expect(long.startsWith(shown.slice(0, -1))).toBe(true);
    expect(shown.length).toBeLessThan(long.length);
    expect(labels.map((t) => t.textContent)).toContain("Ada");
  });
});

