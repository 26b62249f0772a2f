// The merge editor's main area for the current file: the three panes, or the choice of a side
// for a file that cannot be merged line by line, or why the file could not be read.

import { Loader2 } from "lucide-react";
import type { Dispatch } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { Button } from "@/components/ui/button";
import { WholeFileChoice } from "@/components/WholeFileChoice";
import type { FileState, ValidationIssue } from "../model/types";
import { ThreePaneEditor } from "../panes/ThreePaneEditor";
import type { SessionAction, WholeFile } from "./session";

export interface MergePanesProps {
  repoPath: string;
  current: FileState | null;
  currentWhole: WholeFile | undefined;
  sourceBranch: string | null;
  targetBranch: string | null;
  activeConflict: number;
  onActiveConflictChange: (index: number) => void;
  dispatch: Dispatch<SessionAction>;
  showOnlyConflicts: boolean;
  showBase: boolean;
  issues: ValidationIssue[];
  /** A side being written for the current file. */
  writing: boolean;
  /** Reads the file's analysis again. */
  onRetry: (file: string, resolved: boolean) => Promise<void>;
  onKeepSide: (side: "ours" | "theirs") => void;
  onError: (message: string) => void;
}

export function MergePanes({
  repoPath,
  current,
  currentWhole,
  sourceBranch,
  targetBranch,
  activeConflict,
  onActiveConflictChange,
  dispatch,
  showOnlyConflicts,
  showBase,
  issues,
  writing,
  onRetry,
  onKeepSide,
  onError,
}: MergePanesProps) {
  return (
    <main className="min-w-0 flex-1">
      {!current ? (
        <Centered>Select a file to begin resolving conflicts</Centered>
      ) : current.error && !current.versions && !current.loading ? (
        <Centered>
          <span className="text-destructive">{current.error}</span>
          <Button size="sm" variant="outline" onClick={() => void onRetry(current.file, current.resolved)}>
            Retry
          </Button>
        </Centered>
      ) : currentWhole && !current.resolved && !current.loading ? (
        <WholeFileChoice
          key={current.file}
          file={current.file}
          sides={currentWhole.sides}
          textMergeable={currentWhole.textMergeable}
          ours={current.versions?.ours ?? ""}
          theirs={current.versions?.theirs ?? ""}
          oursNote={targetBranch ?? undefined}
          theirsNote={sourceBranch ?? undefined}
          busy={writing}
          onTake={onKeepSide}
        />
      ) : (
        // The panes stand while the file loads, so that its rows arrive in laid-out panes: one
        // render and one layout, not a second pass to find the panes' sizes and order.
        // Keyed by the file, so another file gets fresh panes and a fresh error boundary.
        <div key={current.file} className="relative h-full">
          <ErrorBoundary label="ThreePaneEditor">
            <ThreePaneEditor
              repoPath={repoPath}
              state={current}
              sourceBranch={sourceBranch}
              targetBranch={targetBranch}
              activeConflict={activeConflict}
              onActiveConflictChange={onActiveConflictChange}
              onResolve={(conflictId, resolution) => dispatch({ type: "resolve", file: current.file, conflictId, resolution })}
              showOnlyConflicts={showOnlyConflicts}
              showBase={showBase}
              validationIssues={issues}
              onError={onError}
            />
          </ErrorBoundary>
          {current.loading && (
            <div className="absolute inset-0 z-30 bg-background/70">
              <Centered>
                <Loader2 className="size-4 animate-spin" /> Loading conflict versions...
              </Centered>
            </div>
          )}
        </div>
      )}
    </main>
  );
}

function Centered({ children }: { children: React.ReactNode }) {
  return <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground">{children}</div>;
}
