// The commit log's loaded list: the first page (or the whole history), further pages as the
// user scrolls, the tags that live only on the remote, and the sidebar's tag and stash news.
// Every failure here is silent: what is shown stays.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { GraphRows, layoutCompact, loadLogPage, loadWholeHistory, nextSkip } from "@/lib/graph";
import { readTags } from "@/data/log";
import { listen } from "@/lib/ipc";
import { takeFirstLogPage } from "@/data/logPrefetch";
import { useRefreshSubscription } from "@/lib/refresh";
import type { CommitRow, TagRow } from "@/lib/types";
import {
  addTagRef,
  applyRemoteTags,
  listChanged,
  NO_TAGS,
  onTagRemoved,
  onTagUpdated,
  PAGE_SIZE,
  renameStash,
  tagSetsFrom,
  type TagRemoved,
  type TagSets,
  type TagUpdated,
} from "./model";

interface Loaded {
  commits: CommitRow[];
  /** The core's rows for exactly this list, or null when the page lays it out itself. */
  wireGraph: GraphRows | null;
  hasMore: boolean;
  /** A first answer (or failure) has come: the spinner gives way. */
  settled: boolean;
}

const EMPTY: Loaded = { commits: [], wireGraph: null, hasMore: false, settled: false };

export interface LogData {
  commits: CommitRow[];
  graph: GraphRows;
  hasMore: boolean;
  settled: boolean;
  loadingMore: boolean;
  loadingAll: boolean;
  tags: TagSets;
  /**
   * Asks the next page (while one loads, that one is the answer). True once rows were added;
   * false when nothing is left, the page failed or came for a list since replaced.
   */
  loadMore: () => Promise<boolean>;
  loadAll: () => void;
  /** A tag created here: drawn on its commit at once, and local-only until it is pushed. */
  tagCreated: (name: string, hash: string, pushed: boolean) => void;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null;
}

function readTagRows(value: unknown): TagRow[] {
  const rows = Array.isArray(value) ? value : isObject(value) && Array.isArray(value.tags) ? value.tags : [];
  return rows.filter((r): r is TagRow => isObject(r) && typeof r.name === "string");
}

export function useLogData(repoPath: string | null, statusKey: string | null): LogData {
  const [loaded, setLoaded] = useState<Loaded>(EMPTY);
  const [tags, setTags] = useState<TagSets>(NO_TAGS);
  const [loadingMore, setLoadingMore] = useState(false);
  const [loadingAll, setLoadingAll] = useState(false);
  const [wholeHistory, setWholeHistory] = useState(false);

  const loadedRef = useRef(loaded);
  const tagsRef = useRef(tags);
  const wholeRef = useRef(wholeHistory);
  useEffect(() => {
    loadedRef.current = loaded;
    tagsRef.current = tags;
    wholeRef.current = wholeHistory;
  });

  // A load's answer is applied only when no later load has started since; but while nothing is
  // shown yet, an answer newer than what is shown fills the view, and the latest replaces it.
  const loadSeq = useRef(0);
  const shownSeq = useRef(0);
  const alive = useRef(true);
  // Bumped whenever a load replaces the list, so a page asked for the old list is dropped.
  const generation = useRef(0);
  const pageBusy = useRef<Promise<boolean> | null>(null);
  const wholeAbort = useRef<AbortController | null>(null);

  const update = useCallback((next: (prev: Loaded) => Loaded) => {
    const value = next(loadedRef.current);
    loadedRef.current = value;
    setLoaded(value);
  }, []);

  const updateTags = useCallback(
    (next: TagSets, commits?: CommitRow[]) => {
      tagsRef.current = next;
      setTags(next);
      const base = commits ?? loadedRef.current.commits;
      const tagged = applyRemoteTags(base, next.remoteByHash);
      if (tagged !== loadedRef.current.commits) update((prev) => ({ ...prev, commits: tagged }));
    },
    [update],
  );

  const loadTags = useCallback(() => {
    if (!repoPath) return;
    readTags(repoPath).then(
      (value) => {
        if (alive.current) updateTags(tagSetsFrom(readTagRows(value)));
      },
      () => {},
    );
  }, [repoPath, updateTags]);

  /** Takes a fresh list: replaces the shown one only when hashes or refs differ. */
  const takeList = useCallback(
    (commits: CommitRow[], wireGraph: GraphRows | null, hasMore: boolean) => {
      const tagged = applyRemoteTags(commits, tagsRef.current.remoteByHash);
      update((prev) => {
        if (!listChanged(prev.commits, tagged)) return { ...prev, hasMore, settled: true };
        generation.current++;
        return { commits: tagged, wireGraph, hasMore, settled: true };
      });
    },
    [update],
  );

  const runWholeHistory = useCallback(
    (seq: number) => {
      if (!repoPath) return;
      wholeAbort.current?.abort();
      const abort = new AbortController();
      wholeAbort.current = abort;
      setLoadingAll(true);
      const commits: CommitRow[] = [];
      let graph: GraphRows | null = null;
      const shownLength = loadedRef.current.commits.length;
      loadWholeHistory(
        repoPath,
        (chunk) => {
          if (seq !== loadSeq.current) return;
          for (const c of chunk.commits) commits.push(c);
          graph = chunk.graph;
          // The list grows into view as it arrives when it outgrows what is shown; a reload
          // of a history already shown waits for its end and replaces only on change.
          if (commits.length > shownLength) takeList(commits.slice(), graph, true);
        },
        abort.signal,
      ).then(
        () => {
          if (seq !== loadSeq.current) return;
          takeList(commits, graph, false);
        },
        () => {
          if (seq === loadSeq.current) update((prev) => ({ ...prev, settled: true }));
        },
      ).finally(() => {
        if (wholeAbort.current === abort) {
          wholeAbort.current = null;
          setLoadingAll(false);
        }
      });
    },
    [repoPath, takeList, update],
  );

  const load = useCallback(() => {
    if (!repoPath) return;
    const seq = ++loadSeq.current;
    if (wholeRef.current) {
      loadTags();
      runWholeHistory(seq);
      return;
    }
    // The tag list (with the remote's own tags) only adds marks to rows already labelled by
    // the page itself: it is asked once the page is in, so that it does not compete with it.
    // Only the first read may take the page asked for when the tab was made: a later one is a
    // refresh, and must see what changed since.
    const early = seq === 1 ? takeFirstLogPage(repoPath) : null;
    (early ?? loadLogPage(repoPath, { count: PAGE_SIZE, skip: 0 }))
      .then(
        (page) => {
          const latest = seq === loadSeq.current;
          const early =
            alive.current && !wholeAbort.current && seq > shownSeq.current && loadedRef.current.commits.length === 0;
          if (!latest && !early) return;
          shownSeq.current = seq;
          takeList(page.commits, page.graph, page.hasMore);
        },
        () => {
          if (seq === loadSeq.current) update((prev) => ({ ...prev, settled: true }));
        },
      )
      .finally(() => {
        if (alive.current) loadTags();
      });
  }, [repoPath, loadTags, runWholeHistory, takeList, update]);

  const loadMore = useCallback((): Promise<boolean> => {
    if (pageBusy.current) return pageBusy.current;
    const current = loadedRef.current;
    if (!repoPath || !current.hasMore || wholeAbort.current) return Promise.resolve(false);
    setLoadingMore(true);
    const gen = generation.current;
    const page = loadLogPage(repoPath, { count: PAGE_SIZE, skip: nextSkip(current.commits) })
      .then(
        (page) => {
          if (gen !== generation.current) return false;
          update((prev) => {
            if (page.commits.length === 0) return { ...prev, hasMore: page.hasMore };
            const added = applyRemoteTags(page.commits, tagsRef.current.remoteByHash);
            // The core's rows covered the first page only: the page lays out the longer list.
            return { ...prev, commits: [...prev.commits, ...added], wireGraph: null, hasMore: page.hasMore };
          });
          return page.commits.length > 0;
        },
        () => false,
      )
      .finally(() => {
        pageBusy.current = null;
        setLoadingMore(false);
      });
    pageBusy.current = page;
    return page;
  }, [repoPath, update]);

  const loadAll = useCallback(() => {
    if (!repoPath || wholeAbort.current) return;
    wholeRef.current = true;
    setWholeHistory(true);
    runWholeHistory(++loadSeq.current);
  }, [repoPath, runWholeHistory]);

  // The first load; the view is built anew for another repository. Answers arriving after the
  // view is gone are dropped.
  useEffect(() => {
    const seq = loadSeq;
    const whole = wholeAbort;
    const living = alive;
    living.current = true;
    load();
    return () => {
      living.current = false;
      seq.current++;
      whole.current?.abort();
      whole.current = null;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A new branch, or commits coming or going on it: load again. The first status after the
  // mount adds nothing the mount's own load does not have.
  const lastKey = useRef(statusKey);
  useEffect(() => {
    const previous = lastKey.current;
    lastKey.current = statusKey;
    if (previous !== null && statusKey !== null && previous !== statusKey) load();
  }, [statusKey, load]);

  useRefreshSubscription(repoPath, ["log"], load);
  useRefreshSubscription(repoPath, ["sidebar-core"], loadTags);

  // What the sidebar says about tags and stashes, applied to the loaded list at once.
  useEffect(() => {
    const offs: Array<Promise<() => void>> = [
      listen("tag-updated", ({ payload }) => {
        if (!isObject(payload) || typeof payload.name !== "string") return;
        const e = payload as unknown as TagUpdated;
        const r = onTagUpdated(tagsRef.current, loadedRef.current.commits, e);
        updateTags(r.tags, r.commits);
      }),
      listen("tag-removed", ({ payload }) => {
        if (!isObject(payload) || typeof payload.name !== "string") return;
        const e = payload as unknown as TagRemoved;
        const r = onTagRemoved(tagsRef.current, loadedRef.current.commits, e);
        updateTags(r.tags, r.commits);
      }),
      listen("stash-renamed", ({ payload }) => {
        if (!isObject(payload) || typeof payload.oid !== "string" || typeof payload.message !== "string") return;
        const next = renameStash(loadedRef.current.commits, payload.oid, payload.message);
        if (next !== loadedRef.current.commits) update((prev) => ({ ...prev, commits: next }));
      }),
    ];
    return () => {
      for (const off of offs) off.then((u) => u(), () => {});
    };
  }, [updateTags, update]);

  const tagCreated = useCallback(
    (name: string, hash: string, pushed: boolean) => {
      const current = tagsRef.current;
      const localOnly = pushed || current.localOnly.has(name) ? current.localOnly : new Set([...current.localOnly, name]);
      updateTags(
        localOnly === current.localOnly ? current : { ...current, localOnly },
        addTagRef(loadedRef.current.commits, hash, name),
      );
    },
    [updateTags],
  );

  const { commits, wireGraph } = loaded;
  const graph = useMemo<GraphRows>(() => {
    if (wireGraph && wireGraph.length === commits.length) return wireGraph;
    return GraphRows.fromWire(layoutCompact(commits));
  }, [commits, wireGraph]);

  return {
    commits,
    graph,
    hasMore: loaded.hasMore,
    settled: loaded.settled,
    loadingMore,
    loadingAll,
    tags,
    loadMore,
    loadAll,
    tagCreated,
  };
}
