import { useCallback, useEffect, useRef, useState } from "react";
import { readRepoSummary } from "@/data/dashboard";
import type { RepoSummary } from "@/lib/types";

const SUMMARY_INTERVAL_MS = 30_000;
const SUMMARY_SPACING_MS = 80;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * One repository at a time, spaced out, so a window with many tabs never floods the core;
 * each answer shows as it arrives and the pass's answers replace the set at its end.
 */
export function useRepoSummaries(paths: readonly string[]) {
  const [summaries, setSummaries] = useState<ReadonlyMap<string, RepoSummary>>(new Map());
  const [loading, setLoading] = useState(false);
  const key = paths.join("\n");
  // Switched off when the open set changes or the view goes: a pass from before stops at its next step.
  const live = useRef({ on: true });
  const pass = useRef(0);

  const refresh = useCallback(async () => {
    const token = live.current;
    const id = ++pass.current;
    const list = key ? key.split("\n") : [];
    const answers = new Map<string, RepoSummary>();
    const current = () => token.on;
    setLoading(true);
    for (let i = 0; i < list.length; i++) {
      if (i > 0) await sleep(SUMMARY_SPACING_MS);
      if (!current()) return;
      try {
        const s = await readRepoSummary(list[i]);
        answers.set(list[i], s);
        if (current()) setSummaries((prev) => new Map(prev).set(list[i], s));
      } catch {
        // A failed summary leaves the card loading until a later pass answers.
      }
    }
    if (!current()) return;
    setSummaries(answers);
    if (id === pass.current) setLoading(false);
  }, [key]);

  useEffect(() => {
    const token = { on: true };
    live.current = token;
    const first = setTimeout(() => void refresh(), 0);
    const timer = setInterval(() => void refresh(), SUMMARY_INTERVAL_MS);
    return () => {
      token.on = false;
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [refresh]);

  return { summaries, loading, refresh };
}
