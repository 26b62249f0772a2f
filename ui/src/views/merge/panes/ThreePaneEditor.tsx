// The panes of the current file. For now the working text as it stands; the panes proper replace it.

import type { FileState, Resolution, ValidationIssue } from "../model/types";

export interface ThreePaneEditorProps {
  repoPath: string;
  state: FileState;
  sourceBranch: string | null;
  targetBranch: string | null;
  activeConflict: number;
  onActiveConflictChange: (index: number) => void;
  /** A resolution for the conflict, or null to undo it. */
  onResolve: (conflictId: number, resolution: Resolution | null) => void;
  showOnlyConflicts: boolean;
  showBase: boolean;
  validationIssues: ValidationIssue[];
}

export function ThreePaneEditor({ state }: ThreePaneEditorProps) {
  return (
    <pre className="h-full overflow-auto p-3 font-mono text-xs" data-testid="merge-panes">
      {state.versions?.working ?? ""}
    </pre>
  );
}
