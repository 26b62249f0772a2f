import { describe, expect, it } from "vitest";
import { PushPullQueue, requestKey, type SyncRequest } from "./pushPullQueue";

/** A queue whose requests finish only when the test says so. */
function harness() {
  const started: string[] = [];
  const finish = new Map<string, () => void>();
  const queuedSets: string[][] = [];
  const hooks: { onStart?: (r: SyncRequest) => void } = {};
  const queue: PushPullQueue = new PushPullQueue(
    (r) =>
      new Promise<void>((resolve) => {
        started.push(requestKey(r));
        finish.set(requestKey(r), resolve);
        hooks.onStart?.(r);
      }),
    (queued) => queuedSets.push([...queued].sort()),
  );
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const done = async (key: string) => {
    finish.get(key)!();
    finish.delete(key);
    await settle();
  };
  return { queue, started, done, queuedSets, hooks, settle };
}

describe("the push-and-pull queue", () => {
  it("runs requests strictly one after another, in order", async () => {
    const h = harness();
    h.queue.enqueue({ kind: "push", branch: "a" });
    h.queue.enqueue({ kind: "pull", branch: "b" });
    h.queue.enqueue({ kind: "push", branch: "c" });
    await h.settle();
    expect(h.started).toEqual(["push:a"]);
    await h.done("push:a");
    expect(h.started).toEqual(["push:a", "pull:b"]);
    await h.done("pull:b");
    await h.done("push:c");
    expect(h.started).toEqual(["push:a", "pull:b", "push:c"]);
    expect(h.queue.current).toBeNull();
  });

  it("ignores a request whose key runs or waits, not one of another kind", async () => {
    const h = harness();
    h.queue.enqueue({ kind: "push", branch: "a" });
    h.queue.enqueue({ kind: "push", branch: "a" }); // runs
    h.queue.enqueue({ kind: "pull", branch: "a" });
    h.queue.enqueue({ kind: "pull", branch: "a" }); // waits
    await h.done("push:a");
    await h.done("pull:a");
    expect(h.started).toEqual(["push:a", "pull:a"]);
    // Once finished the same request may come again.
    h.queue.enqueue({ kind: "push", branch: "a" });
    await h.settle();
    expect(h.started).toEqual(["push:a", "pull:a", "push:a"]);
  });

  it("reports the waiting branches, not the running one", async () => {
    const h = harness();
    h.queue.enqueue({ kind: "push", branch: "a" });
    h.queue.enqueue({ kind: "pull", branch: "b" });
    await h.settle();
    expect([...h.queue.queued]).toEqual(["b"]);
    await h.done("push:a");
    expect([...h.queue.queued]).toEqual([]);
    expect(h.queuedSets).toEqual([["a"], [], ["b"], []]);
  });

  it("stops when paused during a request and carries on with what waited after resuming", async () => {
    const h = harness();
    h.hooks.onStart = (r) => {
      if (r.kind === "pull") h.queue.pause(); // the pull met a dirty tree
    };
    h.queue.enqueue({ kind: "pull", branch: "a" });
    h.queue.enqueue({ kind: "push", branch: "b" });
    await h.done("pull:a");
    h.queue.enqueue({ kind: "push", branch: "c" });
    await h.settle();
    expect(h.started).toEqual(["pull:a"]);
    expect([...h.queue.queued].sort()).toEqual(["b", "c"]);

    h.hooks.onStart = undefined;
    h.queue.resume();
    await h.settle();
    expect(h.started).toEqual(["pull:a", "push:b"]);
    await h.done("push:b");
    await h.done("push:c");
    expect(h.started).toEqual(["pull:a", "push:b", "push:c"]);
  });

  it("goes on after a request that throws", async () => {
    const order: string[] = [];
    const q = new PushPullQueue(async (r) => {
      order.push(r.branch);
      if (r.branch === "a") throw new Error("boom");
    });
    q.enqueue({ kind: "push", branch: "a" });
    q.enqueue({ kind: "push", branch: "b" });
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(["a", "b"]);
  });
});
