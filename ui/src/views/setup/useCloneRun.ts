import { useCallback, useEffect, useRef, useState } from "react";
import { cancelClone, cloneRepository } from "@/data/setup";
import { errorMessage } from "@/lib/errors";
import { listen, type Unlisten } from "@/lib/ipc";
import { rememberAskedDepth } from "@/state/shallowAsked";
import { applyProgress, cloneArgs, cloneDepth, type AdvancedOptions, type CloneProgress } from "./rules";

export interface CloneRun {
  progress: CloneProgress | null;
  /**
   * The destination of a cancelled clone that the core is still taking down. Its directory
   * goes with it, so the place is not free again until this is null.
   */
  stopping: string | null;
  /** Each clone that ends, cancelled or not, adds one: destination checks run again on it. */
  settled: number;
  /** The clone's path, or null when it failed (the overlay then shows why) or was cancelled. */
  start: (url: string, destination: string, options: AdvancedOptions) => Promise<string | null>;
  /** Stops git in the core (which removes what it made) and ignores the clone's answer. */
  cancel: () => void;
  /** Takes away the overlay of a failed clone. */
  dismiss: () => void;
}

export function useCloneRun(): CloneRun {
  const [progress, setProgress] = useState<CloneProgress | null>(null);
  const [stopping, setStopping] = useState<string | null>(null);
  const [settled, setSettled] = useState(0);
  const current = useRef<{ id: number; destination: string; cancelled: boolean } | null>(null);
  const nextId = useRef(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The progress listener lives only while a clone runs.
  const cloning = progress?.status === "cloning";
  useEffect(() => {
    if (!cloning) return;
    let active = true;
    let unlisten: Unlisten | null = null;
    listen("clone-progress", ({ payload }) => {
      if (active) setProgress((state) => applyProgress(state, payload));
    }).then(
      (u) => (active ? (unlisten = u) : u()),
      () => {},
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [cloning]);

  const start = useCallback(async (url: string, destination: string, options: AdvancedOptions) => {
    const run = { id: ++nextId.current, destination, cancelled: false };
    current.current = run;
    setProgress({ status: "cloning", url });
    try {
      const path = await cloneRepository(cloneArgs(url, destination, options));
      // The repository's toolbar shows the depth asked beside what arrived.
      const depth = cloneDepth(options);
      if (depth !== null) rememberAskedDepth(path, depth);
      if (run.cancelled || !alive.current) return null;
      setProgress(null);
      return path;
    } catch (e) {
      if (!run.cancelled && alive.current) setProgress({ status: "error", url, error: errorMessage(e) });
      return null;
    } finally {
      if (current.current === run) current.current = null;
      if (alive.current) {
        setStopping((s) => (run.cancelled && s === run.destination ? null : s));
        setSettled((n) => n + 1);
      }
    }
  }, []);

  const cancel = useCallback(() => {
    const run = current.current;
    setProgress(null);
    if (!run) return;
    run.cancelled = true;
    setStopping(run.destination);
    // A clone that has already ended answers false; its own answer then clears `stopping`.
    cancelClone(run.destination).catch(() => {});
  }, []);

  const dismiss = useCallback(() => setProgress(null), []);

  return { progress, stopping, settled, start, cancel, dismiss };
}
