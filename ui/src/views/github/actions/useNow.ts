import { useEffect, useRef, useState } from "react";

/** The clock, ticking every second while `active` (for live counters of running jobs and steps). */
export function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

/** Calls `tick` every `ms` while `active`; the latest `tick` is used. */
export function useInterval(active: boolean, ms: number, tick: () => void): void {
  const ref = useRef(tick);
  useEffect(() => {
    ref.current = tick;
  });
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => ref.current(), ms);
    return () => clearInterval(timer);
  }, [active, ms]);
}
