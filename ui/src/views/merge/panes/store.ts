// What the search bar and the AI buttons share with the panes. The window has one editor, so
// one value of each per page: the bar publishes its matches for the panes to mark and follow,
// and one busy flag keeps every AI button still while a request the user started runs.

import { useSyncExternalStore } from "react";
import type { Match } from "../model/search";

function createStore<T>(initial: T) {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next: T) {
      if (Object.is(next, value)) return;
      value = next;
      listeners.forEach((l) => l());
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export interface SearchView {
  /** The file the matches belong to. */
  file: string | null;
  /** Matches in the result's lines, in order. */
  matches: Match[];
  current: number;
}

export const NO_SEARCH: SearchView = { file: null, matches: [], current: 0 };

export const searchStore = createStore<SearchView>(NO_SEARCH);

export function useSearchView(): SearchView {
  return useSyncExternalStore(searchStore.subscribe, searchStore.get, searchStore.get);
}

/** The AI request the user started, while it runs: its file and conflict (null for the whole file). */
export interface AiRun {
  file: string;
  conflictId: number | null;
}

export const aiBusyStore = createStore<AiRun | null>(null);

export function useAiBusy(): AiRun | null {
  return useSyncExternalStore(aiBusyStore.subscribe, aiBusyStore.get, aiBusyStore.get);
}
