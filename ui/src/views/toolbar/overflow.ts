// Which of the toolbar's view buttons move into its "…" menu. The toolbar must fit the width
// it is given without anything clipping: the repository's state, the branch and the
// synchronisation buttons stay; the view buttons go first, in a fixed order, the least used
// first; then the state chips and the fetch time drop their words for their icons (the
// tooltips still say them); only when that is not enough does the branch name truncate.

/** The view buttons that may move to the overflow menu, the first to go first. */
export const COLLAPSE_ORDER = [
  "theme",
  "stack",
  "release",
  "radar",
  "prune",
  "push",
  "filesearch",
  "timemachine",
  "palette",
  "github",
  "settings",
] as const;

export type CollapsibleId = (typeof COLLAPSE_ORDER)[number];

export interface OverflowInput {
  /** The toolbar's inner width. */
  available: number;
  /** The natural width of everything that never collapses (state, branch, sync, bell, gaps). */
  fixed: number;
  /** How many collapsible buttons there are, and the width each takes with its gap. */
  itemCount: number;
  itemWidth: number;
  /** The overflow button's width with its gap; it shows only while it holds something. */
  moreWidth: number;
  /** How much narrower the parts that stay are with their chips shown as icons alone. */
  compactSaving: number;
}

export interface OverflowPlan {
  /** How many buttons, taken in COLLAPSE_ORDER, sit in the overflow menu. */
  hidden: number;
  /** Every button is in the menu and still too wide: chips and fetch time show icons alone. */
  compact: boolean;
  /** Even so the rest is too wide: let the branch name truncate. */
  squeeze: boolean;
}

export const NOTHING_HIDDEN: OverflowPlan = { hidden: 0, compact: false, squeeze: false };

export function overflowPlan({ available, fixed, itemCount, itemWidth, moreWidth, compactSaving }: OverflowInput): OverflowPlan {
  // Not laid out (a hidden tab, a test page without layout): nothing to decide from.
  if (!(available > 0)) return NOTHING_HIDDEN;
  for (let hidden = 0; hidden <= itemCount; hidden++) {
    const width = fixed + (itemCount - hidden) * itemWidth + (hidden > 0 ? moreWidth : 0);
    if (width <= available) return { hidden, compact: false, squeeze: false };
  }
  const compactWidth = fixed - compactSaving + (itemCount > 0 ? moreWidth : 0);
  return { hidden: itemCount, compact: true, squeeze: compactWidth > available };
}

/** The ids of the buttons in the overflow menu for a plan. */
export function hiddenIds(plan: OverflowPlan, order: readonly CollapsibleId[] = COLLAPSE_ORDER): ReadonlySet<CollapsibleId> {
  return new Set(order.slice(0, plan.hidden));
}
