// Selection in the two file lists of the changes panel. A path may be in both lists (part of
// its changes staged), so the focus names its list as well as its path. Each list has its own
// ordered multi-selection and its own anchor for range selection; only one list holds a
// selection at a time after a click.

export type ListSide = "staged" | "unstaged";
export type Region = ListSide | "diff";

export interface FocusEntry {
  path: string;
  staged: boolean;
}

export interface SelectionState {
  focus: FocusEntry | null;
  selected: Readonly<Record<ListSide, readonly string[]>>;
  anchor: Readonly<Record<ListSide, string | null>>;
  region: Region;
}

export type ListPaths = Readonly<Record<ListSide, readonly string[]>>;

export interface ClickModifiers {
  shift: boolean;
  /** Command, Control or Option: toggles the row in the selection. */
  toggle: boolean;
}

export const EMPTY_SELECTION: SelectionState = {
  focus: null,
  selected: { staged: [], unstaged: [] },
  anchor: { staged: null, unstaged: null },
  region: "unstaged",
};

export function otherSide(side: ListSide): ListSide {
  return side === "staged" ? "unstaged" : "staged";
}

/** A per-list record with `mine` for `side` and `others` for the other list. */
function bySide<T>(side: ListSide, mine: T, others: T): Record<ListSide, T> {
  return side === "staged" ? { staged: mine, unstaged: others } : { staged: others, unstaged: mine };
}

function entry(side: ListSide, path: string): FocusEntry {
  return { path, staged: side === "staged" };
}

/** A click on the row of `path` in list `side`. */
export function clickRow(
  state: SelectionState,
  lists: ListPaths,
  side: ListSide,
  path: string,
  mods: ClickModifiers,
): SelectionState {
  // Whatever the click does in its own list, the other list's selection and anchor go.
  const result = (focus: FocusEntry | null, selected: readonly string[], anchor: string): SelectionState => ({
    region: side,
    focus,
    selected: bySide<readonly string[]>(side, selected, []),
    anchor: bySide<string | null>(side, anchor, null),
  });
  const list = lists[side];

  if (mods.shift) {
    const anchorPath = state.anchor[side] ?? path;
    const from = list.indexOf(anchorPath);
    const to = list.indexOf(path);
    if (from >= 0 && to >= 0) {
      return result(entry(side, path), list.slice(Math.min(from, to), Math.max(from, to) + 1), anchorPath);
    }
  }

  if (mods.toggle) {
    const current = state.selected[side];
    const next = current.includes(path) ? current.filter((p) => p !== path) : [...current, path];
    const focus = next.length === 0 ? null : entry(side, next.includes(path) ? path : next[0]);
    return result(focus, next, path);
  }

  return result(entry(side, path), [path], path);
}

/**
 * Arrow Up (-1) or Down (+1): the rows are all staged, then all unstaged. Without a focused
 * row (or with one no longer listed) both keys go to the first row.
 */
export function moveFocus(state: SelectionState, lists: ListPaths, step: 1 | -1): SelectionState {
  const total = lists.staged.length + lists.unstaged.length;
  if (total === 0) return state;
  let index = -1;
  if (state.focus) {
    const { path, staged } = state.focus;
    index = staged ? lists.staged.indexOf(path) : lists.unstaged.indexOf(path);
    if (index >= 0 && !staged) index += lists.staged.length;
  }
  const target = index < 0 ? 0 : Math.min(total - 1, Math.max(0, index + step));
  const side: ListSide = target < lists.staged.length ? "staged" : "unstaged";
  const path = side === "staged" ? lists.staged[target] : lists.unstaged[target - lists.staged.length];
  return {
    region: side,
    focus: entry(side, path),
    selected: bySide<readonly string[]>(side, [path], []),
    anchor: bySide<string | null>(side, path, null),
  };
}

/** Escape: nothing selected, nothing focused. */
export function clearSelection(state: SelectionState): SelectionState {
  return { ...EMPTY_SELECTION, region: state.region };
}

/** Select-all in one list: every path, focus and anchor on the first, the other list cleared. */
export function selectAllIn(state: SelectionState, lists: ListPaths, side: ListSide): SelectionState {
  const list = lists[side];
  if (list.length === 0) return state;
  return {
    ...state,
    focus: entry(side, list[0]),
    selected: bySide<readonly string[]>(side, [...list], []),
    anchor: bySide<string | null>(side, list[0], null),
  };
}

/** Drops paths the lists no longer hold from the selections and anchors; the same state when none. */
export function pruneSelection(state: SelectionState, lists: ListPaths): SelectionState {
  let changed = false;
  const selected = { ...state.selected };
  const anchor = { ...state.anchor };
  for (const side of ["staged", "unstaged"] as const) {
    if (state.selected[side].length === 0 && state.anchor[side] === null) continue;
    const present = new Set(lists[side]);
    const kept = state.selected[side].filter((p) => present.has(p));
    if (kept.length !== state.selected[side].length) {
      selected[side] = kept;
      changed = true;
    }
    if (state.anchor[side] !== null && !present.has(state.anchor[side])) {
      anchor[side] = null;
      changed = true;
    }
  }
  return changed ? { ...state, selected, anchor } : state;
}

/**
 * The selection side of staging or unstaging `paths`: they leave both selections and anchors,
 * and a focused one follows its file to the list it moves to.
 */
export function releaseMovedPaths(state: SelectionState, paths: readonly string[], target: ListSide): SelectionState {
  const moved = new Set(paths);
  const keep = (list: readonly string[]) => list.filter((p) => !moved.has(p));
  const anchorOf = (a: string | null) => (a !== null && moved.has(a) ? null : a);
  const focus =
    state.focus && moved.has(state.focus.path) ? { path: state.focus.path, staged: target === "staged" } : state.focus;
  return {
    ...state,
    focus,
    selected: { staged: keep(state.selected.staged), unstaged: keep(state.selected.unstaged) },
    anchor: { staged: anchorOf(state.anchor.staged), unstaged: anchorOf(state.anchor.unstaged) },
  };
}
