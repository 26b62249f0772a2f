import { useEffect, useRef, type RefObject } from "react";
import { PAGE_SIZE } from "./model";
import type { LogVirtualizer } from "./useLogList";
import type { LiveList } from "./useLogNavigation";

/**
 * Paging starts when the last drawn row comes this close to the end of the list: two pages
 * ahead, so the next rows are in before a fast scroll reaches the end of what is loaded.
 */
const PAGE_AHEAD = 2 * PAGE_SIZE;

/**
 * What follows the list's scroll: the header, sideways (it is not in the scrolled element), and
 * the paging. Returns the ref for the header's element.
 */
export function useListScroll(
  virtualizer: LogVirtualizer,
  scrollRef: RefObject<HTMLDivElement | null>,
  live: RefObject<LiveList>,
  loaded: number,
  loadMore: () => Promise<boolean>,
) {
  const headerRef = useRef<HTMLDivElement>(null);
  // Paging: watch the last drawn row as the list scrolls, and again when a page it asked for
  // lands (the end may still be within reach, and no scroll comes to say so).
  const pageIfNearEnd = useRef<() => void>(() => {});
  const readingAhead = useRef(false);
  useEffect(() => {
    pageIfNearEnd.current = () => {
      const items = virtualizer.getVirtualItems();
      const last = items[items.length - 1];
      if (live.current.searchShown || !last || last.index - live.current.offset < loaded - PAGE_AHEAD) {
        readingAhead.current = false;
        return;
      }
      readingAhead.current = true;
      void loadMore().then((added) => {
        if (!added) readingAhead.current = false;
      });
    };
  }, [virtualizer, loaded, loadMore, live]);
  useEffect(() => {
    if (readingAhead.current) pageIfNearEnd.current();
  }, [loaded]);
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const onScroll = () => {
      if (headerRef.current && headerRef.current.scrollLeft !== el.scrollLeft) headerRef.current.scrollLeft = el.scrollLeft;
      pageIfNearEnd.current();
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, [virtualizer, loaded, loadMore, scrollRef]);
  return headerRef;
}
