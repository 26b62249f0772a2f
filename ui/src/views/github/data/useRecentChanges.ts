// GitHub's lists lag behind its own writes: a tracked list keeps the items changed here lately
// over GitHub's answers, whoever asked for them. Per key, `answers` holds GitHub's last answer
// as it came, and `seen` the list as the area last made or saw it (any other value the cache
// takes is an answer).

import { useCallback, useEffect, useMemo, useRef } from "react";
import { issueInList, issueListFilterOf, placeIssue } from "@/data/githubArea";
import { getQueryState, setQueryData, watchQuery } from "@/lib/query";
import type * as T from "@/lib/types";
import { ITEM_KEY, NONE, type Alive, type TrackedSet } from "./sets";
import { RecentInsertTracker, TRACK_WINDOW_MS, upsertByKey } from "./tracker";

/** Whether the list `key` holds shows `item` (an issue list shows only the issues its filter takes). */
function belongsTo(name: TrackedSet, key: string): (item: unknown) => boolean {
  const filter = name === "issues" ? issueListFilterOf(key) : null;
  return filter === null ? () => true : (item) => issueInList(item as T.GithubIssue, filter);
}

/** `list` with `item` put in its place, or taken out of a list whose filter it left. */
function placed(name: TrackedSet, key: string, list: readonly unknown[], item: unknown): unknown[] {
  const filter = name === "issues" ? issueListFilterOf(key) : null;
  if (filter !== null) return placeIssue(list as T.GithubIssue[], item as T.GithubIssue, filter);
  return upsertByKey(list, item, ITEM_KEY[name]);
}

export interface RecentChanges {
  /** Holds the last answer of `key` again: a read that shared it, or items whose time is up. */
  refold: (name: TrackedSet, key: string) => void;
  /** Puts `item` into the list `key` holds at once, and keeps it there over older answers. */
  upsert: (name: TrackedSet, key: string, item: unknown) => void;
  /** Takes the item `id` out of the list `key` holds and of its last answer, for good. */
  remove: (name: TrackedSet, key: string, id: number) => void;
  /** Takes every answer `keys` get from now on as described above; answers the function that stops. */
  follow: (keys: Record<TrackedSet, string>) => () => void;
  /** Tells what the tracked lists show now, for an upsert into a list of new filters still unanswered. */
  showing: (lists: Record<TrackedSet, readonly unknown[] | undefined>) => void;
}

export function useRecentChanges(alive: Alive): RecentChanges {
  const trackers = useRef<Record<TrackedSet, RecentInsertTracker<number>>>({
    runs: new RecentInsertTracker<number>(),
    issues: new RecentInsertTracker<number>(),
    releases: new RecentInsertTracker<number>(),
  });
  const shownLists = useRef<Record<TrackedSet, readonly unknown[] | undefined>>({ runs: undefined, issues: undefined, releases: undefined });
  const answers = useRef(new Map<string, readonly unknown[]>());
  /** When each key's last answer arrived. */
  const answeredAt = useRef(new Map<string, number>());
  const seen = useRef(new Map<string, readonly unknown[]>());
  const followed = useRef<Record<TrackedSet, string | null>>({ runs: null, issues: null, releases: null });

  /** Holds `answer` in `key` with the items changed here lately kept as `shown` has them. */
  const hold = useCallback((name: TrackedSet, key: string, shown: readonly unknown[], answer: readonly unknown[]) => {
    const merged = trackers.current[name].merge(shown, answer, ITEM_KEY[name], belongsTo(name, key));
    const held = getQueryState<unknown>(key).data;
    if (Array.isArray(held) && merged.length === held.length && merged.every((item, i) => item === held[i])) {
      seen.current.set(key, held);
      return;
    }
    seen.current.set(key, merged);
    setQueryData<unknown[]>(key, () => merged);
  }, []);
  const refold = useCallback(
    (name: TrackedSet, key: string) => {
      const answer = answers.current.get(key);
      const held = getQueryState<unknown>(key).data;
      if (answer !== undefined && alive.current) hold(name, key, Array.isArray(held) ? held : NONE, answer);
    },
    [hold, alive],
  );

  /** Puts `change` of a tracked list in the cache (and so in its kept copy) at once. */
  const changeList = useCallback((name: TrackedSet, key: string, change: (list: readonly unknown[]) => unknown[]) => {
    const current = getQueryState<unknown>(key).data;
    const next = change(Array.isArray(current) ? current : (shownLists.current[name] ?? NONE));
    // Known before the cache tells it, so that this change is not taken for an answer.
    seen.current.set(key, next);
    setQueryData<unknown[]>(key, () => next);
  }, []);
  const upsert = useCallback(
    (name: TrackedSet, key: string, item: unknown) => {
      const changedAt = Date.now();
      trackers.current[name].track(ITEM_KEY[name](item), item);
      changeList(name, key, (list) => placed(name, key, list, item));
      // Once the item is no longer kept, the list is GitHub's again: its last answer, when that
      // came after the change (an answer begun before it would undo the change).
      setTimeout(() => {
        const shownKey = followed.current[name];
        if (shownKey !== null && (answeredAt.current.get(shownKey) ?? 0) >= changedAt) refold(name, shownKey);
      }, TRACK_WINDOW_MS);
    },
    [changeList, refold],
  );
  const remove = useCallback(
    (name: TrackedSet, key: string, id: number) => {
      trackers.current[name].forget(id);
      const other = (item: unknown) => ITEM_KEY[name](item) !== id;
      const answer = answers.current.get(key);
      if (answer !== undefined) answers.current.set(key, answer.filter(other));
      changeList(name, key, (list) => list.filter(other));
    },
    [changeList],
  );

  const follow = useCallback(
    (keys: Record<TrackedSet, string>) => {
      const tracked: [TrackedSet, string][] = [
        ["runs", keys.runs],
        ["issues", keys.issues],
        ["releases", keys.releases],
      ];
      const stops = tracked.map(([name, key]) => {
        const current = getQueryState<unknown>(key).data;
        if (Array.isArray(current)) seen.current.set(key, current);
        else seen.current.delete(key);
        followed.current[name] = key;
        return watchQuery<unknown>(key, (value) => {
          if (!Array.isArray(value) || value === seen.current.get(key)) return;
          answers.current.set(key, value);
          answeredAt.current.set(key, Date.now());
          hold(name, key, seen.current.get(key) ?? NONE, value);
        });
      });
      return () => {
        stops.forEach((stop) => stop());
        for (const [name, key] of tracked) if (followed.current[name] === key) followed.current[name] = null;
      };
    },
    [hold],
  );
  const showing = useCallback((lists: Record<TrackedSet, readonly unknown[] | undefined>) => {
    shownLists.current = lists;
  }, []);

  return useMemo(() => ({ refold, upsert, remove, follow, showing }), [refold, upsert, remove, follow, showing]);
}

/**
 * Follows the tracked lists the area shows: every answer `keys` take is held with the items
 * changed here lately kept; `shown` is what the lists show now.
 */
export function useFollowAnswers(
  recent: RecentChanges,
  keys: Record<TrackedSet, string>,
  shown: Record<TrackedSet, readonly unknown[] | undefined>,
): void {
  const { follow, showing } = recent;
  useEffect(() => {
    showing(shown);
  });
  useEffect(
    () => follow({ runs: keys.runs, issues: keys.issues, releases: keys.releases }),
    [keys.runs, keys.issues, keys.releases, follow],
  );
}
