// Measures the toolbar and decides, through overflowPlan, which view buttons go to its "…"
// menu. Runs after every render and on every change of the toolbar's size, before the page is
// painted, so a toolbar that no longer fits is never drawn clipped.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { COLLAPSE_ORDER, hiddenIds, NOTHING_HIDDEN, overflowPlan, type CollapsibleId, type OverflowPlan } from "./overflow";

export interface ToolbarOverflow {
  barRef: RefObject<HTMLDivElement | null>;
  centreRef: RefObject<HTMLDivElement | null>;
  rightRef: RefObject<HTMLDivElement | null>;
  hidden: ReadonlySet<CollapsibleId>;
  compact: boolean;
  squeeze: boolean;
}

// An icon button (28 px) and its 2 px gap, until one has been measured.
const DEFAULT_ITEM_WIDTH = 30;

function px(value: string): number {
  const n = Number.parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

function width(el: Element): number {
  return el.getBoundingClientRect().width;
}

/**
 * `present`: the collapsible buttons the toolbar has now. `contentKey` changes whenever the
 * parts that stay may change width (chips, branch name, fetch time); a compacted or squeezed
 * toolbar then measures their natural width again.
 */
export function useToolbarOverflow(present: readonly CollapsibleId[], contentKey: string): ToolbarOverflow {
  const barRef = useRef<HTMLDivElement>(null);
  const centreRef = useRef<HTMLDivElement>(null);
  const rightRef = useRef<HTMLDivElement>(null);
  const [plan, setPlan] = useState<OverflowPlan>(NOTHING_HIDDEN);
  const planRef = useRef(plan);
  // The natural widths, measured while nothing was compacted or squeezed.
  const fixedRef = useRef<number | null>(null);
  const savingRef = useRef(0);
  const itemWidthRef = useRef(DEFAULT_ITEM_WIDTH);
  const presentKey = present.join();
  const order = useMemo(
    () => COLLAPSE_ORDER.filter((id) => presentKey.split(",").includes(id)),
    [presentKey],
  );

  const measure = useCallback(() => {
    const bar = barRef.current;
    const centre = centreRef.current;
    const right = rightRef.current;
    if (!bar || !centre || !right) return;
    const barStyle = getComputedStyle(bar);
    const available = bar.clientWidth - px(barStyle.paddingLeft) - px(barStyle.paddingRight);
    const rightGap = px(getComputedStyle(right).columnGap);
    const sample = right.querySelector("[data-collapsible]") ?? right.querySelector("[data-overflow-menu]");
    if (sample && width(sample) > 0) itemWidthRef.current = width(sample) + rightGap;
    const itemWidth = itemWidthRef.current;
    const current = planRef.current;
    // Compacted or squeezed, the parts that stay are narrower than they would be: the last
    // natural measure stands.
    if (!(current.compact || current.squeeze) || fixedRef.current === null) {
      const parts = Array.from(centre.children);
      const centreWidth =
        parts.reduce((sum, part) => sum + width(part), 0) + px(getComputedStyle(centre).columnGap) * Math.max(0, parts.length - 1);
      const shown = Math.max(0, order.length - current.hidden);
      const collapsible = shown * itemWidth + (current.hidden > 0 ? itemWidth : 0);
      // Rounded up: sub-pixel widths must not make a toolbar that fits by a hair flicker.
      fixedRef.current = Math.ceil(centreWidth + px(barStyle.columnGap) + width(right) - collapsible);
      // Each word dropped takes its gap from the icon with it.
      savingRef.current = Array.from(centre.querySelectorAll("[data-compact-text]")).reduce(
        (sum, text) => sum + Math.floor(width(text) + px(getComputedStyle(text.parentElement ?? text).columnGap)),
        0,
      );
    }
    const next = overflowPlan({
      available,
      fixed: fixedRef.current,
      itemCount: order.length,
      itemWidth,
      moreWidth: itemWidth,
      compactSaving: savingRef.current,
    });
    if (next.hidden !== current.hidden || next.compact !== current.compact || next.squeeze !== current.squeeze) {
      planRef.current = next;
      setPlan(next);
    }
  }, [order]);

  // A change in what stays: measure it at its natural width again.
  useLayoutEffect(() => {
    if (!planRef.current.compact && !planRef.current.squeeze) return;
    planRef.current = { ...planRef.current, compact: false, squeeze: false };
    fixedRef.current = null;
    setPlan(planRef.current);
  }, [contentKey]);

  useLayoutEffect(() => {
    measure();
  });

  useEffect(() => {
    const bar = barRef.current;
    if (!bar || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(bar);
    return () => observer.disconnect();
  }, [measure]);

  const hidden = useMemo(() => hiddenIds(plan, order), [plan, order]);
  return { barRef, centreRef, rightRef, hidden, compact: plan.compact, squeeze: plan.squeeze };
}
