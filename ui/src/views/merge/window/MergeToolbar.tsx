// The merge editor's top strip, which is its title bar too: the operation and its sides,
// where the current file's conflicts stand, the choices for all of them, the view toggles, the
// counts, and the ways to write the file, finish, abort or close.

import { ChevronDown, ChevronUp, Eye, EyeOff, GitMerge, Keyboard, Loader2, PanelLeft, X } from "lucide-react";
import type { Dispatch, SetStateAction } from "react";
import { TitleStrip } from "@/components/TitleStrip";
import { Button } from "@/components/ui/button";
import { wholeFileKindText } from "@/lib/conflictKind";
import { pluralNoun } from "@/lib/plural";
import { shortcutHint } from "@/lib/shortcuts";
import { useSideWords } from "@/lib/sideWords";
import type { FileState } from "../model/types";
import { AiToolbarButtons } from "../panes/AiToolbarButtons";
import { resolutionCounts } from "./fileStates";
import type { SessionAction, WholeFile } from "./session";

export interface MergeToolbarProps {
  repoPath: string;
  /** "merge: feature → main" and the like. */
  sidesText: string;
  sourceBranch: string | null;
  targetBranch: string | null;
  /** The operation's name in lower case, for the abort button's tooltip. */
  opLower: string;
  current: FileState | null;
  currentWhole: WholeFile | undefined;
  conflictCount: number;
  activeConflict: number;
  setActiveConflict: Dispatch<SetStateAction<number>>;
  dispatch: Dispatch<SessionAction>;
  onError: (message: string) => void;
  fileCount: number;
  resolvedFiles: number;
  everyFileResolved: boolean;
  showOnlyConflicts: boolean;
  onToggleOnlyConflicts: () => void;
  showBase: boolean;
  onToggleBase: () => void;
  canMarkResolved: boolean;
  writing: boolean;
  onMarkResolved: () => void;
  onDone: () => void;
  onToggleShortcuts: () => void;
  /** Opens the question that offers the abort. */
  onAbort: () => void;
  onClose: () => void;
}

export function MergeToolbar({
  repoPath,
  sidesText,
  sourceBranch,
  targetBranch,
  opLower,
  current,
  currentWhole,
  conflictCount,
  activeConflict,
  setActiveConflict,
  dispatch,
  onError,
  fileCount,
  resolvedFiles,
  everyFileResolved,
  showOnlyConflicts,
  onToggleOnlyConflicts,
  showBase,
  onToggleBase,
  canMarkResolved,
  writing,
  onMarkResolved,
  onDone,
  onToggleShortcuts,
  onAbort,
  onClose,
}: MergeToolbarProps) {
  const words = useSideWords();
  const counts = current ? resolutionCounts(current) : null;
  const showAllChoices = current !== null && !current.resolved && conflictCount > 0;
  const unsaved = current !== null && !current.resolved && current.resolutions.size > 0;
  return (
    <TitleStrip
      role="toolbar"
      aria-label="Merge editor toolbar"
      // One row whatever the width: the branch names give way (their tooltip keeps them whole),
      // and narrower windows show the two view toggles as icons alone.
      className="h-11 shrink-0 flex-nowrap gap-2 overflow-hidden border-b border-border px-3 text-xs whitespace-nowrap [&>*]:shrink-0"
    >
      <GitMerge className="size-4 text-brand" />
      <span className="text-sm font-semibold">Merge Editor</span>
      <span className="min-w-8 shrink! truncate text-muted-foreground" title={sidesText} data-testid="operation-sides">
        {sidesText}
      </span>
      <span className="ml-2 tabular-nums" data-testid="conflict-position">
        {conflictCount > 0
          ? `Conflict ${Math.min(activeConflict, conflictCount - 1) + 1}/${conflictCount}`
          : currentWhole && !current?.resolved
            ? wholeFileKindText(currentWhole.sides, currentWhole.textMergeable, words)
            : // Nothing is known of a file still being read: not even that it has no conflicts.
              current?.loading || (current !== null && !current.parseResult)
              ? ""
              : "No conflicts"}
      </span>
      <Button
        size="icon-sm"
        variant="ghost"
        title="Previous conflict"
        aria-label="Previous conflict"
        disabled={activeConflict <= 0}
        onClick={() => setActiveConflict((i) => Math.max(0, i - 1))}
      >
        <ChevronUp />
      </Button>
      <Button
        size="icon-sm"
        variant="ghost"
        title="Next conflict"
        aria-label="Next conflict"
        disabled={activeConflict >= conflictCount - 1}
        onClick={() => setActiveConflict((i) => Math.min(conflictCount - 1, i + 1))}
      >
        <ChevronDown />
      </Button>
      {showAllChoices && current && (
        <span className="flex items-center gap-1" data-testid="all-choices">
          <span className="text-muted-foreground">All:</span>
          {(
            [
              ["ours", words.ours.name, `Accept ${words.ours.name} for all unresolved conflicts`],
              ["theirs", words.theirs.name, `Accept ${words.theirs.name} for all unresolved conflicts`],
              ["both", "Both", `Accept Both (${words.ours.short} first) for all unresolved conflicts`],
            ] as const
          ).map(([choice, label, tip]) => (
            <Button
              key={choice}
              size="sm"
              variant="outline"
              className="h-6 px-2"
              title={tip}
              onClick={() => dispatch({ type: "resolveAll", file: current.file, choice })}
            >
              {label}
            </Button>
          ))}
          <AiToolbarButtons
            activeConflict={activeConflict}
            repoPath={repoPath}
            state={current}
            sourceBranch={sourceBranch}
            targetBranch={targetBranch}
            onResolve={(conflictId, resolution) => dispatch({ type: "resolve", file: current.file, conflictId, resolution })}
            onActiveConflictChange={setActiveConflict}
            onError={onError}
          />
        </span>
      )}
      <Button
        size="sm"
        variant="ghost"
        className="h-6 px-2"
        title={showOnlyConflicts ? "Show all code" : "Show only conflicts"}
        onClick={onToggleOnlyConflicts}
      >
        {showOnlyConflicts ? <Eye /> : <EyeOff />}
        <span className="max-[1440px]:sr-only">{showOnlyConflicts ? "Show all code" : "Show only conflicts"}</span>
      </Button>
      <Button
        size="sm"
        variant="ghost"
        className="h-6 px-2"
        title={`${showBase ? "Hide" : "Show"} base panel (${shortcutHint("⌘B")})`}
        onClick={onToggleBase}
      >
        <PanelLeft />
        <span className="max-[1440px]:sr-only">{`${showBase ? "Hide" : "Show"} base panel (${shortcutHint("⌘B")})`}</span>
      </Button>
      <span className="ml-auto tabular-nums text-muted-foreground" data-testid="files-progress">
        {resolvedFiles}/{fileCount} {pluralNoun(fileCount, "file")}
      </span>
      {counts && counts.auto > 0 && <span className="text-emerald-600 dark:text-emerald-400">{counts.auto} auto-resolved</span>}
      {current?.aiPreflightLoading && (
        <span className="flex items-center gap-1 text-muted-foreground">
          <Loader2 className="size-3 animate-spin" /> AI suggesting...
        </span>
      )}
      {counts && !current?.aiPreflightLoading && counts.aiSuggested > 0 && <span>{counts.aiSuggested} AI-suggested</span>}
      {counts && (counts.auto > 0 || current!.suggestedForAi.length > 0) && counts.manual > 0 && (
        <span>{counts.manual} manual</span>
      )}
      {unsaved && <span className="size-2 rounded-full bg-amber-500" title="Unsaved changes" aria-label="Unsaved changes" />}
      <Button
        size="sm"
        variant={current?.resolved ? "outline" : "brand"}
        className="h-7"
        disabled={!canMarkResolved}
        onClick={onMarkResolved}
      >
        {writing && <Loader2 className="animate-spin" />}
        {current?.resolved ? "Saved" : "Mark Resolved"}
      </Button>
      {everyFileResolved && (
        <Button size="sm" className="h-7 bg-emerald-600 text-white hover:bg-emerald-600/90" onClick={onDone}>
          Done
        </Button>
      )}
      <Button
        size="icon-sm"
        variant="ghost"
        title="Keyboard shortcuts (?)"
        aria-label="Keyboard shortcuts (?)"
        onClick={onToggleShortcuts}
      >
        <Keyboard />
      </Button>
      <Button
        size="sm"
        variant="ghost"
        className="h-7 text-destructive"
        title={`Abort ${opLower} and discard all resolutions`}
        onClick={onAbort}
      >
        Abort
      </Button>
      <Button size="icon-sm" variant="ghost" title="Close" aria-label="Close" onClick={onClose}>
        <X />
      </Button>
    </TitleStrip>
  );
}
