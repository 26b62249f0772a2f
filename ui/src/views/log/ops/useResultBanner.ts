// The log's result banner: the outcome of the last operation, and only that one.
//
// A banner is a reply to what the user just did. Left up, results of several operations stand
// on screen at once (a cherry-pick's inside the log, a revert's under it) long after anyone
// reads them, and the older one is no longer true. So there is one result at a time: showing
// one takes the other place's away, the next operation takes it away when it starts, and a
// success closes by itself. A failure stays until dismissed or replaced: it holds the reason.

import { useCallback, useEffect, useState } from "react";
import type { Banner } from "./rules";

/** How long a success stays up when nothing replaces it. */
export const SUCCESS_BANNER_MS = 8_000;

/** Where a result shows: inside the log (cherry-pick) or under the view (everything else). */
export type BannerPlace = "inner" | "outer";

interface Shown {
  place: BannerPlace;
  banner: Banner;
}

export function useResultBanner() {
  const [shown, setShown] = useState<Shown | null>(null);

  useEffect(() => {
    if (!shown || !shown.banner.success) return;
    const timer = setTimeout(() => setShown((s) => (s === shown ? null : s)), SUCCESS_BANNER_MS);
    return () => clearTimeout(timer);
  }, [shown]);

  const show = useCallback((place: BannerPlace, banner: Banner) => setShown({ place, banner }), []);
  const clear = useCallback(() => setShown(null), []);

  return {
    inner: shown?.place === "inner" ? shown.banner : null,
    outer: shown?.place === "outer" ? shown.banner : null,
    show,
    clear,
  };
}
