// A stored secret shown in the clear on an explicit click, for a short while only. The value
// lives in this hook's state and nowhere else: not in the query cache, the debug log, the error
// history or local storage. It is forgotten after REVEAL_MS, when the row is left, when the
// view goes away and when the page is hidden.

import { useCallback, useEffect, useRef, useState } from "react";

export const REVEAL_MS = 30_000;

export interface RevealedSecret {
  /** The value in the clear while it is shown, else null. */
  value: string | null;
  /** Asking the core for the value. */
  loading: boolean;
  show: () => void;
  hide: () => void;
}

/**
 * `load` answers the value in the clear; `onFailure` is told when it fails (with nothing of the
 * value, which never arrived).
 */
export function useRevealedSecret(load: () => Promise<string | null>, onFailure: (error: unknown) => void): RevealedSecret {
  const [value, setValue] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  // Each show or hide starts a new generation; an answer of an older one is dropped, so a value
  // that arrives after the user hid it (or left) is never shown.
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const hide = useCallback(() => {
    generation.current++;
    clearTimer();
    setLoading(false);
    setValue(null);
  }, []);

  const show = useCallback(() => {
    const mine = ++generation.current;
    clearTimer();
    setLoading(true);
    load().then(
      (answer) => {
        if (generation.current !== mine) return;
        setLoading(false);
        setValue(answer ?? "");
        timer.current = setTimeout(() => {
          if (generation.current === mine) hide();
        }, REVEAL_MS);
      },
      (error: unknown) => {
        if (generation.current !== mine) return;
        setLoading(false);
        onFailure(error);
      },
    );
  }, [load, onFailure, hide]);

  useEffect(() => {
    const gen = generation;
    const onVisibility = () => {
      if (document.visibilityState === "hidden") hide();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      gen.current++;
      clearTimer();
    };
  }, [hide]);

  return { value, loading, show, hide };
}
