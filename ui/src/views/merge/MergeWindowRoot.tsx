import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Toaster } from "@/components/ui/toaster";
import { writeJson } from "@/lib/storage";
import { applyTheme, storedOrSystemTheme } from "@/lib/theme";
import { parseInitPayload, type InitPayload } from "./window/fileStates";
import { MergeEditor, type FinishKind } from "./window/MergeEditor";
import {
  ALL_RESOLVED_EVENT,
  CLOSED_EVENT,
  INIT_EVENT,
  READY_EVENT,
  closeThisWindow,
  emitEvent,
  eventsFlowing,
  listenEvent,
  type AllResolvedPayload,
} from "./window/windowShell";

export const GEOMETRY_KEY = "korvane-merge-window-geometry";
const GEOMETRY_DELAY_MS = 500;

function saveGeometry(): void {
  writeJson(GEOMETRY_KEY, {
    width: window.outerWidth,
    height: window.outerHeight,
    x: window.screenX,
    y: window.screenY,
  });
}

/**
 * The merge-editor window's root: it asks the main window for the merge (ready → init), hands
 * it to the editor, and closes the window with the event that says how it ended.
 */
export default function MergeWindowRoot() {
  const [theme] = useState(storedOrSystemTheme);
  const [payload, setPayload] = useState<InitPayload | null>(null);
  const [ended, setEnded] = useState(false);
  const closeRequest = useRef<(() => void) | null>(null);
  const closing = useRef(false);

  useEffect(() => applyTheme(theme), [theme]);

  const end = useCallback((kind: FinishKind, detail?: AllResolvedPayload) => {
    if (closing.current) return;
    closing.current = true;
    saveGeometry();
    void emitEvent(kind === "closed" ? CLOSED_EVENT : ALL_RESOLVED_EVENT, detail ?? null)
      .catch(() => {})
      .then(() => closeThisWindow())
      // A browser tab the page did not open stays; it no longer offers the finished merge.
      .then(() => setEnded(true));
  }, []);

  // The init listener is in place before "ready" goes out, so the answer cannot be missed.
  useEffect(() => {
    let live = true;
    const offs: Array<() => void> = [];
    void (async () => {
      const off = await listenEvent(INIT_EVENT, (value) => {
        const parsed = parseInitPayload(value);
        if (parsed) setPayload((prev) => prev ?? parsed);
      });
      if (!live) return off();
      offs.push(off);
      const closeOff = await listenEvent("menu:close-tab", () => {
        if (!document.hasFocus()) return;
        if (closeRequest.current) closeRequest.current();
        else end("closed");
      });
      if (!live) return closeOff();
      offs.push(closeOff);
      // The main window answers "ready" at once: this page must already hear events.
      await eventsFlowing();
      if (!live) return;
      await emitEvent(READY_EVENT).catch(() => {});
    })();
    return () => {
      live = false;
      for (const off of offs) off();
    };
  }, [end]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(saveGeometry, GEOMETRY_DELAY_MS);
    };
    window.addEventListener("resize", onResize);
    window.addEventListener("beforeunload", saveGeometry);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", onResize);
      window.removeEventListener("beforeunload", saveGeometry);
    };
  }, []);

  return (
    <div className="h-full bg-background text-foreground">
      {ended ? (
        <div className="flex h-full items-center justify-center text-sm text-muted-foreground">No merge in progress</div>
      ) : payload ? (
        <MergeEditor payload={payload} onFinish={end} closeRequest={closeRequest} />
      ) : (
        <div className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground">
          <Loader2 className="size-4 animate-spin" /> Waiting for merge data…
        </div>
      )}
      <Toaster theme={theme} />
    </div>
  );
}
