// The flows of sync.ts bound to a component's life: the checkout guard, and the queue with
// its marks and the stash-and-pull dialog it may ask for.

import { useCallback, useEffect, useRef, useState } from "react";
import { listen, type Unlisten } from "@/lib/ipc";
import type { PushRefusal } from "@/lib/pushRefusal";
import { PushPullQueue, type SyncRequest } from "./pushPullQueue";
import {
  confirmStashPull as confirmStashPullFlow,
  createCheckout,
  performPull,
  performPush,
  pullRemoteIntoCurrent,
  type CheckoutContext,
  type PendingStashPull,
  type SyncContext,
} from "./sync";

/** Keeps `value` in a ref that always holds the latest render's value. */
function useLatest<T>(value: T) {
  const ref = useRef(value);
  useEffect(() => {
    ref.current = value;
  });
  return ref;
}

export type CheckoutOptions = Omit<CheckoutContext, "setCheckingOut">;

/** The sidebar checkout: `checkout(branch)` and the branch being checked out. */
export function useCheckout(options: CheckoutOptions) {
  const latest = useLatest(options);
  const [checkingOut, setCheckingOut] = useState<string | null>(null);
  const [checkout] = useState(() => createCheckout(() => ({ ...latest.current, setCheckingOut })));
  return { checkout, checkingOut };
}

function useBusMark(event: "sidebar-push-loading" | "sidebar-pull-loading", set: (branch: string | null) => void) {
  useEffect(() => {
    let ended = false;
    let unlisten: Unlisten | null = null;
    listen(event, ({ payload }) => {
      if (!ended) set(typeof payload === "string" ? payload : null);
    }).then(
      (u) => (ended ? u() : (unlisten = u)),
      () => {},
    );
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [event, set]);
}

/**
 * The sidebar's serial pushes and pulls. The push and pull marks also follow the bus, so a
 * push or pull that the Toolbar runs shows in the sidebar too.
 */
export function usePushPullQueue({ repoPath, currentBranch }: { repoPath: string; currentBranch: string | null }) {
  const [queued, setQueued] = useState<ReadonlySet<string>>(new Set());
  const [pushing, setPushing] = useState<string | null>(null);
  const [pulling, setPulling] = useState<string | null>(null);
  const [stashPull, setStashPull] = useState<PendingStashPull | null>(null);
  const [pushRefusal, setPushRefusal] = useState<PushRefusal | null>(null);
  const [queue] = useState(() => new PushPullQueue(async () => {}, setQueued));
  const latestRepo = useLatest(repoPath);

  const context = useCallback(
    (): SyncContext => ({
      repoPath: latestRepo.current,
      setPushing,
      setPulling,
      pauseQueue: () => queue.pause(),
      openStashPull: setStashPull,
      enqueue: (request: SyncRequest) => queue.enqueue(request),
      offerPushRefusal: setPushRefusal,
    }),
    [latestRepo, queue],
  );

  useEffect(() => {
    queue.setPerform((request) =>
      request.kind === "push" ? performPush(context(), request.branch) : performPull(context(), request.branch),
    );
  }, [queue, context]);

  useBusMark("sidebar-push-loading", setPushing);
  useBusMark("sidebar-pull-loading", setPulling);

  const enqueuePush = useCallback((branch: string) => queue.enqueue({ kind: "push", branch }), [queue]);
  const enqueuePull = useCallback((branch: string) => queue.enqueue({ kind: "pull", branch }), [queue]);
  const latestCurrent = useLatest(currentBranch);
  const pullRemote = useCallback(
    (remote: string, remoteBranch: string) => pullRemoteIntoCurrent(context(), remote, remoteBranch, latestCurrent.current),
    [context, latestCurrent],
  );
  const confirmStashPull = useCallback(async () => {
    if (!stashPull) return;
    await confirmStashPullFlow(
      latestRepo.current,
      stashPull,
      () => setStashPull(null),
      () => queue.resume(),
    );
  }, [stashPull, latestRepo, queue]);
  const cancelStashPull = useCallback(() => {
    setStashPull(null);
    queue.resume();
  }, [queue]);

  // After a refusal: the pull joins the queue; the lease push, asked for twice already, runs
  // at once and closes the dialog unless the remote refuses again.
  const pullAfterRefusal = useCallback(() => {
    if (pushRefusal) queue.enqueue({ kind: "pull", branch: pushRefusal.branch });
    setPushRefusal(null);
  }, [pushRefusal, queue]);
  const leasePushAfterRefusal = useCallback(async () => {
    if (!pushRefusal) return;
    setPushRefusal(null);
    await performPush(context(), pushRefusal.branch, true);
  }, [pushRefusal, context]);
  const cancelPushRefusal = useCallback(() => setPushRefusal(null), []);

  return {
    enqueuePush,
    enqueuePull,
    queued,
    pushing,
    pulling,
    pullRemote,
    stashPull,
    confirmStashPull,
    cancelStashPull,
    pushRefusal,
    pullAfterRefusal,
    leasePushAfterRefusal,
    cancelPushRefusal,
  };
}
