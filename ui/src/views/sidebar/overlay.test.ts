import { describe, expect, it } from "vitest";
import { ChangeSequence, OVERLAY_SAFETY_MS, PatchOverlay, RecentInsertTracker } from "./overlay";

type Row = { name: string; n: number };

/**
 * One structure driven through one script: `change` makes an optimistic change to a row,
 * `kept` reads which rows of a load's answer still carry their change.
 */
interface Subject {
  loadBegins(): number;
  change(name: string): void;
  kept(began: number): string[];
}

const NAMES = ["a", "b"];

function patches(now: () => number): Subject {
  const overlay = new PatchOverlay<Row>(new ChangeSequence(), now);
  return {
    loadBegins: () => overlay.loadBegins(),
    change: (name) => overlay.record(name, { n: 0 }),
    // The repository's answer has n = 1; a row showing 0 still carries the change.
    kept: (began) =>
      overlay
        .apply(
          NAMES.map((name) => ({ name, n: 1 })),
          began,
        )
        .filter((r) => r.n === 0)
        .map((r) => r.name),
  };
}

function inserts(now: () => number): Subject {
  const tracker = new RecentInsertTracker<Row>((r) => r.name, new ChangeSequence(), now);
  const onScreen: Row[] = [];
  return {
    loadBegins: () => tracker.loadBegins(),
    change: (name) => {
      tracker.track(name);
      onScreen.unshift({ name, n: 0 });
    },
    // The answer lists none of the inserted rows: a row in the merge is one still kept.
    kept: (began) =>
      tracker
        .merge([{ name: "old", n: 1 }], onScreen, began)
        .filter((r) => r.name !== "old")
        .map((r) => r.name),
  };
}

type Step = { change: string } | { begin: string } | { answer: string; kept: string[] } | { wait: number };

const scripts: [string, Step[]][] = [
  [
    "every answer of a load begun before the change keeps it",
    [{ begin: "old1" }, { begin: "old2" }, { change: "a" }, { answer: "old1", kept: ["a"] }, { answer: "old2", kept: ["a"] }],
  ],
  [
    "the first answer of a load begun after the change ends it, for older answers landing later too",
    [{ begin: "old" }, { change: "a" }, { begin: "new" }, { answer: "new", kept: [] }, { answer: "old", kept: [] }],
  ],
  [
    "a change made after a load began still applies to that load's answer, and only the changes it saw end",
    [{ change: "a" }, { begin: "load" }, { change: "b" }, { answer: "load", kept: ["b"] }, { begin: "next" }, { answer: "next", kept: [] }],
  ],
  [
    "a load begun after the change that never answers ends nothing",
    [{ begin: "old" }, { change: "a" }, { begin: "lost" }, { answer: "old", kept: ["a"] }],
  ],
  [
    "a change no later load ends lives until the safety expiry",
    [{ begin: "old1" }, { begin: "old2" }, { change: "a" }, { wait: OVERLAY_SAFETY_MS - 1 }, { answer: "old1", kept: ["a"] }, { wait: 1 }, { answer: "old2", kept: [] }],
  ],
  [
    "the safety expiry counts from each change's own time",
    [{ begin: "old" }, { change: "a" }, { wait: OVERLAY_SAFETY_MS / 2 }, { change: "b" }, { wait: OVERLAY_SAFETY_MS / 2 }, { answer: "old", kept: ["b"] }],
  ],
];

describe.each([
  ["patch overlay", patches],
  ["insert tracker", inserts],
])("%s", (_, make) => {
  it.each(scripts)("%s", (_, steps) => {
    let time = 1_000;
    const subject = make(() => time);
    const began = new Map<string, number>();
    for (const step of steps) {
      if ("change" in step) subject.change(step.change);
      else if ("begin" in step) began.set(step.begin, subject.loadBegins());
      else if ("wait" in step) time += step.wait;
      else expect(subject.kept(began.get(step.answer)!), `answer of ${step.answer}`).toEqual(step.kept);
    }
  });
});

describe("patch overlay", () => {
  it("merges the changes an answer has not seen in order, and not the fields of one it has", () => {
    const overlay = new PatchOverlay<{ name: string; ahead: number; behind: number }>();
    overlay.record("main", { ahead: 0, behind: 6 });
    const began = overlay.loadBegins();
    overlay.record("main", { behind: 0 });
    overlay.record("main", { behind: 2 });
    expect(overlay.apply([{ name: "main", ahead: 5, behind: 1 }], began)).toEqual([{ name: "main", ahead: 5, behind: 2 }]);
  });

  it("forgets a row's changes on request", () => {
    const overlay = new PatchOverlay<Row>();
    const began = overlay.loadBegins();
    overlay.record("a", { n: 0 });
    overlay.forget("a");
    expect(overlay.holding()).toBe(false);
    expect(overlay.apply([{ name: "a", n: 1 }], began)).toEqual([{ name: "a", n: 1 }]);
  });
});

describe("insert tracker", () => {
  it("puts inserted rows the answer lacks in front, and keeps the on-screen form of one it lists", () => {
    const tracker = new RecentInsertTracker<Row>((r) => r.name);
    const began = tracker.loadBegins();
    tracker.track("new");
    tracker.track("both");
    const onScreen = [
      { name: "new", n: 1 },
      { name: "both", n: 1 },
      { name: "old", n: 1 },
    ];
    const loaded = [
      { name: "both", n: 2 },
      { name: "old", n: 2 },
    ];
    expect(tracker.merge(loaded, onScreen, began)).toEqual([
      { name: "new", n: 1 },
      { name: "both", n: 1 },
      { name: "old", n: 2 },
    ]);
  });
});
