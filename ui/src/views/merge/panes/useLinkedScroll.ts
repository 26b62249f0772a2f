// Panes that scroll together. The pane the user scrolls leads; once per animation frame every
// other pane is set to the same fraction of its own range, and their own scroll events are
// ignored until the leader has been still for a moment.

import { useEffect, type RefObject } from "react";

/** How long after its last scroll event a pane stops leading. */
export const LEADER_RELEASE_MS = 150;

export function useLinkedScroll(panes: readonly RefObject<HTMLElement | null>[], ready: unknown): void {
  useEffect(() => {
    const elements = panes.map((p) => p.current).filter((e): e is HTMLElement => e !== null);
    if (elements.length < 2) return;
    let leader: HTMLElement | null = null;
    let release: ReturnType<typeof setTimeout> | undefined;
    let frame = 0;

    const follow = () => {
      frame = 0;
      if (!leader) return;
      const range = leader.scrollHeight - leader.clientHeight;
      const fraction = range > 0 ? leader.scrollTop / range : 0;
      for (const other of elements) {
        if (other === leader) continue;
        const top = fraction * (other.scrollHeight - other.clientHeight);
        if (Math.abs(other.scrollTop - top) >= 1) other.scrollTop = top;
      }
    };

    const listeners = elements.map((element) => {
      const onScroll = () => {
        if (leader && leader !== element) return;
        leader = element;
        clearTimeout(release);
        release = setTimeout(() => {
          leader = null;
        }, LEADER_RELEASE_MS);
        if (!frame) frame = requestAnimationFrame(follow);
      };
      element.addEventListener("scroll", onScroll, { passive: true });
      return () => element.removeEventListener("scroll", onScroll);
    });
    return () => {
      listeners.forEach((off) => off());
      clearTimeout(release);
      cancelAnimationFrame(frame);
    };
  }, [panes, ready]);
}
