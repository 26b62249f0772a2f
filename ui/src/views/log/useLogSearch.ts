// The log's search: fields, when a search starts, and which answer counts.

import { useCallback, useEffect, useRef, useState } from "react";
import { reportError } from "@/lib/errors";
import { searchCommits } from "@/data/log";
import type { CommandArgs } from "@/lib/ipc";
import { singleFlight, useRefreshSubscription } from "@/lib/refresh";
import type { CommitRow } from "@/lib/types";

export const SEARCH_DELAY_MS = 300;

export interface SearchFields {
  message: string;
  author: string;
  after: string;
  before: string;
  filePath: string;
  hash: string;
}

export const EMPTY_FIELDS: SearchFields = { message: "", author: "", after: "", before: "", filePath: "", hash: "" };

/** The chips of the set filters, in the order the bar shows them. */
export const FILTER_LABELS: ReadonlyArray<[keyof SearchFields, string]> = [
  ["message", "message"],
  ["author", "author"],
  ["after", "after"],
  ["before", "before"],
  ["filePath", "file"],
  ["hash", "hash"],
];

export interface SearchResults {
  commits: CommitRow[];
  totalCount: number;
  repoTotalCount: number;
}

export function anyFilter(fields: SearchFields): boolean {
  return Object.values(fields).some((v) => v !== "");
}

/**
 * The selection once new search results are in: the detail pane below shows the selected
 * commit, so a selection the results do not hold would describe a commit the list no longer
 * shows; it is cleared.
 */
export function selectionAfterResults(results: SearchResults | null, selected: string | null): string | null {
  if (results === null || selected === null) return selected;
  return results.commits.some((c) => c.hash === selected) ? selected : null;
}

/** Only the fields that are set go to the core. */
export function searchArgs(repoPath: string, fields: SearchFields): CommandArgs<"search_commits"> {
  const args: CommandArgs<"search_commits"> = { repoPath };
  for (const [key, value] of Object.entries(fields) as Array<[keyof SearchFields, string]>) {
    if (value !== "") args[key] = value;
  }
  return args;
}

function readResults(value: unknown): SearchResults {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const commits = Array.isArray(v.commits) ? (v.commits as CommitRow[]) : [];
  const totalCount = typeof v.totalCount === "number" ? v.totalCount : commits.length;
  const repoTotalCount = typeof v.repoTotalCount === "number" ? v.repoTotalCount : totalCount;
  return { commits, totalCount, repoTotalCount };
}

export interface LogSearch {
  open: boolean;
  fields: SearchFields;
  results: SearchResults | null;
  busy: boolean;
  setField: (key: keyof SearchFields, value: string) => void;
  toggle: () => void;
  /** Close button and Escape: every field emptied, results dropped, bar closed. */
  clearAndClose: () => void;
  clearAll: () => void;
  /** "Clear filters" of an empty answer: the bar closes, the typed fields stay for next time. */
  closeKeepingFields: () => void;
}

export function useLogSearch(repoPath: string | null): LogSearch {
  const [open, setOpen] = useState(false);
  const [fields, setFields] = useState<SearchFields>(EMPTY_FIELDS);
  const [results, setResults] = useState<SearchResults | null>(null);
  const [busy, setBusy] = useState(false);

  const fieldsRef = useRef(fields);
  const repoRef = useRef(repoPath);
  const openRef = useRef(open);
  useEffect(() => {
    repoRef.current = repoPath;
    openRef.current = open;
  });

  // Every search and every drop of the results takes a number; only the latest applies.
  const seq = useRef(0);
  const timers = useRef<Set<ReturnType<typeof setTimeout>>>(new Set());
  const debounce = useRef<ReturnType<typeof setTimeout> | null>(null);

  const drop = useCallback(() => {
    seq.current++;
    if (debounce.current !== null) clearTimeout(debounce.current);
    debounce.current = null;
    for (const t of timers.current) clearTimeout(t);
    timers.current.clear();
    setResults(null);
    setBusy(false);
  }, []);

  const [flight] = useState(() => singleFlight(async () => {}));
  useEffect(() => {
    flight.setTask(async () => {
      const path = repoRef.current;
      const current = fieldsRef.current;
      // A search timed before the bar closed has nothing left to show.
      if (!path || !openRef.current) return;
      if (!anyFilter(current)) {
        drop();
        return;
      }
      const n = ++seq.current;
      setBusy(true);
      try {
        const value = await searchCommits(searchArgs(path, current));
        if (n === seq.current) setResults(readResults(value));
      } catch (error) {
        if (n === seq.current) reportError("Search failed", error);
      } finally {
        if (n === seq.current) setBusy(false);
      }
    });
  });

  const later = useCallback(
    (ms: number) => {
      const t = setTimeout(() => {
        timers.current.delete(t);
        flight.trigger();
      }, ms);
      timers.current.add(t);
    },
    [flight],
  );

  useEffect(() => {
    const pending = timers.current;
    const typing = debounce;
    const numbers = seq;
    return () => {
      for (const t of pending) clearTimeout(t);
      if (typing.current !== null) clearTimeout(typing.current);
      numbers.current++;
    };
  }, []);

  const setField = useCallback(
    (key: keyof SearchFields, value: string) => {
      const next = { ...fieldsRef.current, [key]: value };
      fieldsRef.current = next;
      setFields(next);
      if (!anyFilter(next)) {
        drop();
        return;
      }
      if (debounce.current !== null) clearTimeout(debounce.current);
      debounce.current = null;
      if (key === "filePath") {
        flight.trigger();
        return;
      }
      debounce.current = setTimeout(() => {
        debounce.current = null;
        flight.trigger();
      }, SEARCH_DELAY_MS);
    },
    [drop, flight],
  );

  const toggle = useCallback(() => {
    if (openRef.current) {
      openRef.current = false;
      setOpen(false);
      drop();
      return;
    }
    openRef.current = true;
    setOpen(true);
    flight.trigger();
    later(SEARCH_DELAY_MS);
  }, [drop, flight, later]);

  const clearAll = useCallback(() => {
    fieldsRef.current = EMPTY_FIELDS;
    setFields(EMPTY_FIELDS);
    drop();
  }, [drop]);

  const clearAndClose = useCallback(() => {
    clearAll();
    openRef.current = false;
    setOpen(false);
  }, [clearAll]);

  const closeKeepingFields = useCallback(() => {
    openRef.current = false;
    setOpen(false);
    drop();
  }, [drop]);

  useRefreshSubscription(repoPath, ["log"], () => {
    if (openRef.current && anyFilter(fieldsRef.current)) flight.trigger();
  });

  return { open, fields, results, busy, setField, toggle, clearAndClose, clearAll, closeKeepingFields };
}
