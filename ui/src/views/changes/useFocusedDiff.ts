import { useCallback, useEffect, useRef, useState } from "react";
import { readFileDiff } from "@/data/changes";
import type { ParsedDiff } from "@/lib/types";
import type { FocusEntry } from "./selection";
import { useLatest } from "./useLatest";

export const EMPTY_DIFF: ParsedDiff = { status: "empty", parsed: [], showBothGutters: false, raw: "" };

export interface DiffOptions {
  contextLines: number;
  ignoreWhitespace: boolean;
  ignoreBlankLines: boolean;
}

/**
 * The focused file's diff: read when the focus, the diff options or the status change, read
 * quietly (no loading note) after files change on disk, and only the latest read is kept.
 */
export function useFocusedDiff(
  repoPath: string,
  { contextLines, ignoreWhitespace, ignoreBlankLines }: DiffOptions,
  focus: FocusEntry | null,
  statusKey: string,
  fileChanges: number,
) {
  const focusPath = focus?.path ?? null;
  const focusStaged = focus?.staged ?? false;
  const [diff, setDiff] = useState<ParsedDiff>(EMPTY_DIFF);
  // A focus from the start is read at once, so it starts loading.
  const [diffLoading, setDiffLoading] = useState(focusPath !== null);

  const diffSeq = useRef(0);
  /** Reads the diff and keeps it if no later read or clearing came after; ends the loading note. */
  const read = useCallback(
    (file: string, isStaged: boolean): Promise<void> => {
      const number = ++diffSeq.current;
      const isLatest = () => number === diffSeq.current;
      return readFileDiff({
        repoPath,
        file,
        staged: isStaged,
        contextLines,
        ...(ignoreWhitespace ? { ignoreWhitespace: true } : {}),
        ...(ignoreBlankLines ? { ignoreBlankLines: true } : {}),
      })
        .then(
          (parsed) => {
            if (isLatest()) setDiff(parsed);
          },
          () => {
            if (isLatest()) setDiff(EMPTY_DIFF);
          },
        )
        .finally(() => {
          if (isLatest()) setDiffLoading(false);
        });
    },
    [repoPath, contextLines, ignoreWhitespace, ignoreBlankLines],
  );

  /** Reads the diff again; `quiet` keeps the current diff on screen without the loading note. */
  const loadDiff = useCallback(
    (file: string, isStaged: boolean, quiet: boolean) => {
      if (!quiet) setDiffLoading(true);
      return read(file, isStaged);
    },
    [read],
  );

  /** Forget the diff, and any read still under way. */
  const clearDiff = useCallback(() => {
    diffSeq.current++;
    setDiff(EMPTY_DIFF);
    setDiffLoading(false);
  }, []);

  // Another focus, other options or a new status read the diff again: the loading note (or,
  // without a focus, the empty diff) shows in the same render, the read starts in the effect.
  const wantedNow = [focusPath, focusStaged, repoPath, contextLines, ignoreWhitespace, ignoreBlankLines, statusKey];
  const [wanted, setWanted] = useState(wantedNow);
  if (wantedNow.some((value, i) => value !== wanted[i])) {
    setWanted(wantedNow);
    if (focusPath === null) setDiff(EMPTY_DIFF);
    setDiffLoading(focusPath !== null);
  }

  useEffect(() => {
    if (focusPath === null) {
      diffSeq.current++;
      return;
    }
    void read(focusPath, focusStaged);
  }, [focusPath, focusStaged, read, statusKey]);

  const quietDiffReload = useLatest({ focusPath, focusStaged, read });
  useEffect(() => {
    if (fileChanges === 0) return;
    const { focusPath: path, focusStaged: isStaged, read: reread } = quietDiffReload.current;
    if (path !== null) void reread(path, isStaged);
  }, [fileChanges, quietDiffReload]);

  return { diff, diffLoading, loadDiff, clearDiff };
}
