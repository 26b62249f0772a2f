import { describe, expect, it } from "vitest";
import { RecentInsertTracker, upsertByKey } from "./tracker";

interface Item {
  id: number;
  v: string;
}
const key = (i: Item) => i.id;

describe("RecentInsertTracker.merge", () => {
  it("keeps local versions of tracked items for ten seconds, then takes the server's word", () => {
    let now = 1_000;
    const t = new RecentInsertTracker<number>(() => now);
    const local = [
      { id: 9, v: "new local" },
      { id: 2, v: "edited locally" },
      { id: 1, v: "old" },
    ];
    t.track(2);
    t.track(9);
    const fresh = [
      { id: 2, v: "stale server" },
      { id: 1, v: "server" },
    ];
    // 9 is missing from the server's list: it stays, first; 2 keeps its local version; 1 is the server's.
    expect(t.merge(local, fresh, key)).toEqual([
      { id: 9, v: "new local" },
      { id: 2, v: "edited locally" },
      { id: 1, v: "server" },
    ]);
    now += 9_999;
    expect(t.merge(local, fresh, key)[0]).toEqual({ id: 9, v: "new local" });
    now += 1;
    expect(t.merge(local, fresh, key)).toEqual(fresh);
  });

  it("puts several missing tracked items first in the order they were tracked", () => {
    const t = new RecentInsertTracker<number>(() => 0);
    t.track(5);
    t.track(6);
    t.track(5); // re-tracking moves it behind 6
    const previous = [
      { id: 5, v: "a" },
      { id: 6, v: "b" },
    ];
    expect(t.merge(previous, [{ id: 1, v: "s" }], key).map((i) => i.id)).toEqual([6, 5, 1]);
  });

  it("does not invent an item it has no local version of", () => {
    const t = new RecentInsertTracker<number>(() => 0);
    t.track(3);
    expect(t.merge([], [{ id: 1, v: "s" }], key)).toEqual([{ id: 1, v: "s" }]);
  });
});

describe("RecentInsertTracker.merge into a filtered list", () => {
  // An open-issues list: an issue closed here has left it, whatever an older answer still says.
  const open = (i: Item) => i.v !== "closed";
  it.each([
    ["the answer still lists it", [{ id: 1, v: "open" }, { id: 2, v: "open" }], [{ id: 2, v: "open" }]],
    ["the answer no longer lists it", [{ id: 2, v: "open" }], [{ id: 2, v: "open" }]],
  ])("neither keeps nor puts back an item whose version made here left the filter (%s)", (_case, fresh, merged) => {
    const t = new RecentInsertTracker<number>(() => 0);
    t.track(1, { id: 1, v: "closed" });
    // The list shown still has the item as it was before the change.
    expect(t.merge([{ id: 1, v: "open" }, { id: 2, v: "open" }], fresh, key, open)).toEqual(merged);
  });

  it("keeps the version made here over the list's own copy", () => {
    const t = new RecentInsertTracker<number>(() => 0);
    t.track(1, { id: 1, v: "renamed" });
    expect(t.merge([{ id: 1, v: "old" }], [{ id: 1, v: "stale" }], key, open)).toEqual([{ id: 1, v: "renamed" }]);
  });
});

describe("upsertByKey", () => {
  it("replaces in place or puts a new item first", () => {
    const list = [
      { id: 1, v: "a" },
      { id: 2, v: "b" },
    ];
    expect(upsertByKey(list, { id: 2, v: "B" }, key)).toEqual([
      { id: 1, v: "a" },
      { id: 2, v: "B" },
    ]);
    expect(upsertByKey(list, { id: 3, v: "c" }, key).map((i) => i.id)).toEqual([3, 1, 2]);
  });
});
