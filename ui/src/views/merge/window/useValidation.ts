// The core's findings in the current file's merged text, asked half a second after the last
// change; an answer that comes after another change (or another file) is dropped.

import { useEffect, useState } from "react";
import { validateMergeContent } from "@/data/mergeWindow";
import { mergedText } from "../model/merged";
import type { FileState, Region, Resolution, ValidationIssue } from "../model/types";

const VALIDATE_DELAY_MS = 500;

export function useValidation(current: FileState | null): ValidationIssue[] {
  const currentFile = current?.file ?? null;
  const regions = current?.parseResult?.regions ?? null;
  const resolutions = current?.resolutions ?? null;
  // Held with the text they were found in: a change shows none until its own answer.
  const [found, setFound] = useState<{ regions: Region[]; resolutions: ReadonlyMap<number, Resolution>; issues: ValidationIssue[] } | null>(
    null,
  );
  useEffect(() => {
    if (!currentFile || !regions || !resolutions) return;
    let live = true;
    const timer = setTimeout(() => {
      validateMergeContent(currentFile, mergedText(regions, resolutions)).then(
        (issues) => live && setFound({ regions, resolutions, issues: Array.isArray(issues) ? issues : [] }),
        () => live && setFound(null),
      );
    }, VALIDATE_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [currentFile, regions, resolutions]);
  return found && found.regions === regions && found.resolutions === resolutions ? found.issues : NONE;
}

const NONE: ValidationIssue[] = [];
