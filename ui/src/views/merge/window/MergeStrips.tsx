// The merge editor's strips below the top one: the files written so far, the current file's
// failure, search and replace, the validation of the merged text, and the offer to resume an
// earlier session.

import { AlertTriangle } from "lucide-react";
import type { Dispatch } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import type { FileState, ValidationIssue } from "../model/types";
import { SearchBar } from "../panes/SearchBar";
import { validationStrip } from "./fileStates";
import type { SessionAction } from "./session";

export interface MergeStripsProps {
  fileCount: number;
  resolvedFiles: number;
  current: FileState | null;
  dispatch: Dispatch<SessionAction>;
  search: { replace: boolean } | null;
  setSearch: (search: { replace: boolean } | null) => void;
  issues: ValidationIssue[];
  resumeOffered: boolean;
  onResume: () => void;
  onDiscard: () => void;
}

export function MergeStrips({
  fileCount,
  resolvedFiles,
  current,
  dispatch,
  search,
  setSearch,
  issues,
  resumeOffered,
  onResume,
  onDiscard,
}: MergeStripsProps) {
  const strip = current && !current.resolved ? validationStrip(issues) : [];
  return (
    <>
      {fileCount > 1 && (
        <div className="h-0.5 bg-muted" role="progressbar" aria-valuemin={0} aria-valuemax={fileCount} aria-valuenow={resolvedFiles}>
          <div className="h-full bg-emerald-500 transition-all" style={{ width: `${(resolvedFiles / fileCount) * 100}%` }} />
        </div>
      )}
      {current?.error && current.versions && (
        <div role="alert" className="flex items-center gap-2 border-b border-destructive/30 bg-destructive/10 px-3 py-1.5 text-xs text-destructive">
          <AlertTriangle className="size-3.5" />
          <span className="flex-1">{current.error}</span>
          <Button size="sm" variant="ghost" className="h-6" onClick={() => dispatch({ type: "error", file: current.file, message: null })}>
            Dismiss
          </Button>
        </div>
      )}
      {current && current.parseResult && (
        <SearchBar
          state={current}
          open={search !== null}
          replace={search?.replace ?? false}
          onResolve={(conflictId, resolution) => dispatch({ type: "resolve", file: current.file, conflictId, resolution })}
          onClose={() => setSearch(null)}
          onReplaceChange={(replace) => setSearch({ replace })}
        />
      )}
      {strip.length > 0 && (
        <div className="border-b border-border bg-amber-500/5 px-3 py-1 text-xs" data-testid="validation-strip">
          {strip.map((part, i) => (
            <span
              key={i}
              className={cn(part.tone === "error" && "text-red-600 dark:text-red-400", part.tone === "warning" && "text-amber-600")}
            >
              {part.text}
            </span>
          ))}
        </div>
      )}
      {resumeOffered && (
        <div className="flex items-center gap-2 border-b border-border bg-sky-500/10 px-3 py-1.5 text-xs">
          <span className="flex-1">Previous merge session found. Resume where you left off?</span>
          <Button size="sm" className="h-6" onClick={onResume}>
            Resume
          </Button>
          <Button size="sm" variant="ghost" className="h-6" onClick={onDiscard}>
            Discard
          </Button>
        </div>
      )}
    </>
  );
}
