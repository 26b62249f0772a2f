import { describe, expect, it } from "vitest";
import type { BranchRow, WorkflowRun } from "@/lib/types";
import { ansiSegments, lineTone, nextFontSize, parseLogLine, splitLog } from "./logLines";
import {
  canRerun,
  checkCounts,
  checkRunState,
  ciStateOf,
  countRuns,
  distinctSorted,
  formatDuration,
  formatSeconds,
  isWebUrl,
  jobIconKind,
  liveCounter,
  matchesCountFilter,
  orderCiRows,
  runColour,
  runStatusLabel,
  stripRuns,
  stripTooltip,
} from "./rules";

function run(id: number, status: string, conclusion: string | null, fields: Partial<WorkflowRun> = {}): WorkflowRun {
  return {
    id,
    name: `CI ${id}`,
    status,
    conclusion,
    branch: "main",
    commitSha: "0123456789abcdef",
    htmlUrl: `https://github.com/o/r/actions/runs/${id}`,
    createdAt: "2024-03-05T10:00:00Z",
    updatedAt: "2024-03-05T10:01:00Z",
    runNumber: id,
    event: "push",
    actor: "octocat",
    ...fields,
  };
}

function branch(name: string, fields: Partial<BranchRow> = {}): BranchRow {
  return { name, current: false, ahead: 0, behind: 0, hasRemote: true, trackingRemote: "origin", remoteBranch: `origin/${name}`, ...fields };
}

describe("CI state reduction", () => {
  it.each([
    ["completed", "success", "success"],
    ["COMPLETED", "Success", "success"],
    ["completed", "failure", "failure"],
    ["completed", "TimedOut", "failure"],
    ["completed", "timed_out", "failure"],
    ["completed", "cancelled", "failure"],
    ["completed", "Cancelled", "failure"],
    ["completed", "skipped", "neutral"],
    ["completed", "Neutral", "neutral"],
    ["in_progress", null, "pending"],
    ["InProgress", null, "pending"],
    ["Queued", null, "pending"],
    ["waiting", null, "pending"],
    ["completed", "action_required", "neutral"],
    ["completed", "StartupFailure", "neutral"],
    ["completed", null, "unknown"],
    ["planned", null, "unknown"],
    // A conclusion wins over a stale status.
    ["in_progress", "success", "success"],
  ])("status %s, conclusion %s is %s", (status, conclusion, want) => {
    expect(ciStateOf(status, conclusion)).toBe(want);
  });

  it("the plain check list uses the shorter rule (REST spelling only)", () => {
    expect(checkRunState("completed", "timed_out")).toBe("failure");
    expect(checkRunState("queued", null)).toBe("pending");
    expect(checkRunState("waiting", null)).toBe("unknown");
    expect(checkRunState("completed", "skipped")).toBe("neutral");
    expect(checkRunState("completed", "Success")).toBe("unknown");
  });

  it.each([
    ["planned", null, "planned"],
    ["Queued", null, "running"],
    ["waiting", null, "running"],
    ["completed", "Success", "success"],
    ["completed", "TIMED_OUT", "failure"],
    ["completed", "skipped", "stopped"],
    ["completed", "cancelled", "stopped"],
    ["completed", "action_required", "other"],
  ])("job icon for %s/%s is %s", (status, conclusion, want) => {
    expect(jobIconKind(status, conclusion)).toBe(want);
  });

  it("labels and colours a run", () => {
    expect(runStatusLabel("in_progress", null)).toBe("In progress");
    expect(runStatusLabel("completed", "timed_out")).toBe("Timed out");
    expect(runStatusLabel("completed", "startup_failure")).toBe("Startup failure");
    expect(runStatusLabel("requested", null)).toBe("requested");
    expect(runColour("completed", "timed_out")).toBe("red");
    expect(runColour("completed", "cancelled")).toBe("grey");
    expect(runColour("waiting", null)).toBe("amber");
    expect(runColour("completed", "skipped")).toBe("light");
  });
});

describe("durations", () => {
  it.each([
    [0, false, "0s"],
    [59, false, "59s"],
    [60, false, "1m 0s"],
    [60, true, "1m"],
    [125, true, "2m 5s"],
    [3599, false, "59m 59s"],
    [3600, false, "1h 0m"],
    [7322, false, "2h 2m"],
  ])("%i seconds (drop zero seconds %s) is %s", (secs, drop, want) => {
    expect(formatSeconds(secs, drop)).toBe(want);
  });

  it("is the absolute difference and unknown without both times", () => {
    expect(formatDuration("2024-01-01T00:01:30Z", "2024-01-01T00:00:00Z")).toBe("1m 30s");
    expect(formatDuration(null, "2024-01-01T00:00:00Z")).toBeNull();
    expect(formatDuration("garbage", "2024-01-01T00:00:00Z")).toBeNull();
  });

  it("counts live from the start, never below zero", () => {
    const start = "2024-01-01T00:00:00Z";
    expect(liveCounter(start, Date.parse(start) + 42_500)).toBe("42s");
    expect(liveCounter(start, Date.parse(start) + 3_725_000)).toBe("62m 5s");
    expect(liveCounter(start, Date.parse(start) - 5_000)).toBe("0s");
  });
});

describe("the run list's filters", () => {
  const runs = [
    run(1, "completed", "success", { branch: "main" }),
    run(2, "completed", "failure", { branch: "feature/x", actor: "hubot" }),
    run(3, "completed", "timed_out", { branch: "main" }),
    run(4, "completed", "cancelled", { branch: "dev" }),
    run(5, "completed", "skipped", { branch: "dev", actor: null }),
    run(6, "in_progress", null),
    run(7, "queued", null),
    run(8, "waiting", null),
    run(9, "requested", null),
  ];

  it("counts every filter; cancelled and skipped runs count as passed", () => {
    expect(countRuns(runs)).toEqual({ all: 9, in_progress: 3, failure: 2, completed: 3 });
    expect(runs.filter((r) => matchesCountFilter(r, "completed")).map((r) => r.id)).toEqual([1, 4, 5]);
    expect(runs.filter((r) => matchesCountFilter(r, "in_progress")).map((r) => r.id)).toEqual([6, 7, 8]);
  });

  it("offers distinct sorted branches and actors, without empty ones", () => {
    expect(distinctSorted(runs.map((r) => r.branch))).toEqual(["dev", "feature/x", "main"]);
    expect(distinctSorted(runs.map((r) => r.actor))).toEqual(["hubot", "octocat"]);
  });

  it("offers re-run for failed, timed-out and cancelled runs only", () => {
    expect(runs.filter(canRerun).map((r) => r.id)).toEqual([2, 3, 4]);
  });
});

describe("the CI panel's rows", () => {
  it("puts the current branch first even when it passes, then failure, pending, success, neutral, unknown", () => {
    const branches = [
      branch("a"),
      branch("local-only", { hasRemote: false }),
      branch("b"),
      branch("main", { current: true }),
      branch("c"),
      branch("d"),
      branch("e"),
      branch("f"),
    ];
    const summaries = new Map([
      ["a", "success"],
      ["b", "failure"],
      ["main", "success"],
      ["c", "pending"],
      ["d", "neutral"],
      ["f", "failure"],
      ["local-only", "failure"],
    ]);
    expect(orderCiRows(branches, summaries).map((b) => b.name)).toEqual(["main", "b", "f", "c", "a", "d", "e"]);
  });

  it("draws the 30 newest runs oldest first, with a tooltip", () => {
    const runs = Array.from({ length: 35 }, (_, i) => run(100 - i, "completed", "success"));
    const strip = stripRuns(runs);
    expect(strip).toHaveLength(30);
    expect(strip[0].id).toBe(71);
    expect(strip[29].id).toBe(100);
    expect(stripTooltip(run(7, "in_progress", null, { createdAt: "2024-03-05T10:00:00Z" }))).toBe("#7 — in_progress (Mar 5)");
  });

  it("counts failed, passed and running checks only from a detailed CI with checks", () => {
    const check = (status: string, conclusion: string | null) => ({ id: 1, name: "c", status, conclusion, htmlUrl: null, startedAt: null, completedAt: null });
    expect(
      checkCounts({ totalCount: 4, checkRuns: [check("completed", "failure"), check("completed", "success"), check("in_progress", null), check("completed", "cancelled")] }),
    ).toEqual({ failed: 2, passed: 1, running: 1 });
    expect(checkCounts({ totalCount: 0, checkRuns: [] })).toBeNull();
    expect(checkCounts(null)).toBeNull();
  });
});

describe("addresses from GitHub", () => {
  it.each([
    ["https://github.com/o/r/actions/runs/1", true],
    ["http://ghe.local/x", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["vscode://open", false],
    ["", false],
    [null, false],
  ])("%s may be opened: %s", (url, ok) => {
    expect(isWebUrl(url)).toBe(ok);
  });
});

describe("job log lines", () => {
  it("shows a runner time in the gutter and colours an error line", () => {
    const line = parseLogLine("2024-01-02T03:04:05.1234567Z ##[error]boom");
    const local = new Date(Date.UTC(2024, 0, 2, 3, 4, 5));
    const hh = String(local.getHours()).padStart(2, "0");
    expect(line.time).toBe(`${hh}:04:05`);
    expect(line.rest).toBe("##[error]boom");
    expect(line.tone).toBe("error");
  });

  it.each([
    ["Error: cannot find module", "error"],
    ["npm ERR! error[E0425]", "error"],
    ["3 tests failed", "error"],
    ["errors: none", null],
    ["##[warning]deprecated", "warning"],
    ["warn: old node", "warning"],
    ["All tests PASSED", "success"],
    ["Job completed successfully", "success"],
    ["successful", null],
    ["plain text", null],
  ])("%s is %s", (text, tone) => {
    expect(lineTone(text)).toBe(tone);
  });

  it("splits colour sequences into segments", () => {
    expect(ansiSegments("a\x1b[1;31mred\x1b[0m b \x1b[92mok\x1b[5m!")).toEqual([
      { text: "a", bold: false, colour: null },
      { text: "red", bold: true, colour: "red" },
      { text: " b ", bold: false, colour: null },
      { text: "ok", bold: false, colour: "lightgreen" },
      { text: "!", bold: false, colour: "lightgreen" },
    ]);
    const line = parseLogLine("2024-01-02T03:04:05Z \x1b[32mpassed\x1b[m");
    expect(line.segments?.[0]).toEqual({ text: "passed", bold: false, colour: "green" });
    expect(line.tone).toBeNull();
  });

  it("keeps a line without a full time as it is", () => {
    expect(parseLogLine("2024-01-02 not a stamp").time).toBeNull();
    expect(splitLog("a\r\nb\n")).toEqual(["a", "b"]);
  });

  it("changes the font size within 6 and 20", () => {
    let size = 10;
    for (let i = 0; i < 11; i++) size = nextFontSize(size, "+")!;
    expect(size).toBe(20);
    for (let i = 0; i < 20; i++) size = nextFontSize(size, "-")!;
    expect(size).toBe(6);
    expect(nextFontSize(size, "0")).toBe(10);
    expect(nextFontSize(size, "a")).toBeNull();
  });
});
