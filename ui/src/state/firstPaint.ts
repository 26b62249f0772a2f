// A repository tab draws its history first. The panels around the log (the toolbar, the
// sidebar, the changes below it) take longer to build than the log's first rows, and built in
// the same task they would hold those rows back; so they are built just after the rows are on
// screen. A log that does not settle soon (a slow or failing read) lets them in all the same.

import { createContext, useCallback, useContext, useEffect, useState } from "react";

const PANELS_AT_THE_LATEST_MS = 2000;

/** Called by the log once its first answer (or failure) is drawn. */
export const LogSettledContext = createContext<() => void>(() => {});

/** Whether the panels around the log are built yet; true wherever no tab decides it. */
export const PanelsReadyContext = createContext(true);

export function useLogSettled(): () => void {
  return useContext(LogSettledContext);
}

export function usePanelsReady(): boolean {
  return useContext(PanelsReadyContext);
}

/** The tab's side: whether the panels are built, and the call that lets them in. */
export function usePanelsAfterLog(): [ready: boolean, logSettled: () => void] {
  const [ready, setReady] = useState(false);
  const logSettled = useCallback(() => {
    // After the frame that shows the rows, so the browser paints them before the panels start.
    requestAnimationFrame(() => window.setTimeout(() => setReady(true), 0));
  }, []);
  useEffect(() => {
    if (ready) return;
    const timer = window.setTimeout(() => setReady(true), PANELS_AT_THE_LATEST_MS);
    return () => window.clearTimeout(timer);
  }, [ready]);
  return [ready, logSettled];
}
