// The current file side by side: Ours, the Result and Theirs (and Base on demand). Each pane
// draws only the rows in view; the panes scroll together, and the active conflict is brought
// to the middle whenever it changes from outside the panes.

import { useCallback, useMemo, useState, type ReactNode, type RefObject } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";
import type { Token, TokenLines } from "@/lib/highlight";
import { conflictsIn } from "../model/resolve";
import { resultSpans } from "../model/search";
import type { FileState, Resolution, ValidationIssue } from "../model/types";
import { Minimap } from "./Minimap";
import { marksByLine as groupMarks, widestLine } from "./paneLayout";
import { PaneRow, type RowContext } from "./PaneRow";
import { PANE_TURN, PaneTitle, PaneView } from "./PaneView";
import { buildRows, newRowCache, paneLineStarts, rowLineNumber, type PaneKind, type Row } from "./rows";
import type { LineMark } from "./runs";
import { useSearchView } from "./store";
import { useAiActions } from "./useAiActions";
import { useOwnTokens } from "./useOwnTokens";
import { usePaneScroll } from "./usePaneScroll";
import { useRowActions } from "./useRowActions";

export interface ThreePaneEditorProps {
  repoPath: string;
  state: FileState;
  sourceBranch: string | null;
  targetBranch: string | null;
  activeConflict: number;
  onActiveConflictChange: (index: number) => void;
  /**
   * Stores a resolution for the conflict, or removes it (null). Only stores: where a step moves
   * the active conflict, the panes say so through onActiveConflictChange.
   */
  onResolve: (conflictId: number, resolution: Resolution | null) => void;
  showOnlyConflicts: boolean;
  showBase: boolean;
  validationIssues: ValidationIssue[];
  /** Syntax colours per working-file line; when not given the panes colour the working text themselves, null for none. */
  syntaxTokens?: TokenLines | null;
  /** Shows an AI failure as the file's error; without it, an error toast. */
  onError?: (message: string) => void;
}

export function ThreePaneEditor(props: ThreePaneEditorProps) {
  const {
    repoPath,
    state,
    sourceBranch,
    targetBranch,
    activeConflict,
    onActiveConflictChange,
    onResolve,
    showOnlyConflicts,
    showBase,
    validationIssues,
    syntaxTokens,
    onError,
  } = props;
  const regions = useMemo(() => state.parseResult?.regions ?? [], [state.parseResult]);
  const conflicts = useMemo(() => conflictsIn(regions), [regions]);
  const resolutions = state.resolutions;

  const ownTokens = useOwnTokens(state.file, state.versions?.working, syntaxTokens === undefined);
  const tokens = syntaxTokens === undefined ? ownTokens : syntaxTokens;

  const [editing, setEditing] = useState<number | null>(null);
  // The panes stay up while their file loads again: an open editor belongs to the text it was opened on.
  const [editedText, setEditedText] = useState(state.parseResult);
  if (editedText !== state.parseResult) {
    setEditedText(state.parseResult);
    setEditing(null);
  }
  const [cache] = useState(newRowCache);
  const rows = useMemo(
    () => buildRows(regions, resolutions, state.wordDiffs, { showOnlyConflicts, showBase, editing }, cache),
    [regions, resolutions, state.wordDiffs, showOnlyConflicts, showBase, editing, cache],
  );
  const spans = useMemo(() => resultSpans(regions, resolutions), [regions, resolutions]);
  const lineStarts = useMemo(() => paneLineStarts(regions, resolutions), [regions, resolutions]);
  const widest = useMemo(() => widestLine(regions, resolutions), [regions, resolutions]);

  const search = useSearchView();
  const matches = search.file === state.file ? search.matches : null;
  const currentIndex = search.current;
  const marksByLine = useMemo(() => groupMarks(matches, currentIndex), [matches, currentIndex]);

  const ai = useAiActions({ repoPath, state, sourceBranch, targetBranch, onResolve, onActiveConflictChange, onError });
  const { actions, fromPanesRef } = useRowActions({ conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange, ai }, setEditing);

  const contexts = useMemo(() => {
    const out: RowContext[] = [];
    for (const c of conflicts) {
      out.push({
        conflict: c,
        resolution: resolutions.get(c.id),
        classification: state.conflictClassifications.get(c.id),
        aiBusy: !!ai.running,
        aiHere: ai.running?.file === state.file && ai.running.conflictId === c.id,
      });
    }
    return out;
  }, [conflicts, resolutions, state.conflictClassifications, ai.running, state.file]);

  const { oursRef, resultRef, theirsRef, baseRef, resultScroll } = usePaneScroll({
    showBase,
    rows,
    spans,
    activeConflict,
    file: state.file,
    fromPanesRef,
    currentMatch: matches?.[currentIndex],
  });

  const drawRow = useCallback(
    (pane: PaneKind, row: Row, tokens: TokenLines | null) => {
      let marks: LineMark[] | undefined;
      let rowTokens: Token[] | undefined;
      let fixedMarks = false;
      if (row.kind === "line") {
        if (row.resultOffset >= 0) {
          const span = spans[row.region];
          marks = marksByLine.get(span.start + row.resultOffset);
          fixedMarks = !span.resolution;
        }
        if (row.tokenLine >= 0) rowTokens = tokens?.at(row.tokenLine);
      }
      return (
        <PaneRow
          row={row}
          lineNo={rowLineNumber(pane, row, lineStarts)}
          active={row.conflict >= 0 && row.conflict === activeConflict}
          tokens={rowTokens}
          marks={marks}
          fixedMarks={fixedMarks}
          context={row.conflict >= 0 ? (contexts[row.conflict] ?? null) : null}
          actions={actions}
        />
      );
    },
    [marksByLine, spans, lineStarts, activeConflict, contexts, actions],
  );

  const oursEmpty = state.versions !== null && state.versions.ours === "";
  const separator = <Separator className="w-px bg-border data-[separator=active]:bg-ring data-[separator=hover]:bg-ring/50" />;
  const pane = (kind: PaneKind, ref: RefObject<HTMLDivElement | null>, extra?: ReactNode) => (
    <PaneView
      kind={kind}
      rows={rows[kind]}
      header={<PaneTitle kind={kind} oursEmpty={oursEmpty} resolved={state.resolved} issueCount={validationIssues.length} />}
      scrollRef={ref}
      drawRow={drawRow}
      tokens={tokens}
      turn={PANE_TURN[kind]}
      extra={extra}
      widest={widest}
      scrollToRow={kind === "result" ? resultScroll : undefined}
    />
  );

  return (
    <div className="h-full min-h-0" data-testid="merge-panes">
      <Group orientation="horizontal" className="h-full min-h-0" key={showBase ? "four" : "three"}>
        {showBase && (
          <>
            <Panel id="merge-base" defaultSize="22%" minSize="10%">
              {pane("base", baseRef)}
            </Panel>
            {separator}
          </>
        )}
        <Panel id="merge-ours" defaultSize={showBase ? "22%" : "30%"} minSize="15%">
          {pane("ours", oursRef)}
        </Panel>
        {separator}
        <Panel id="merge-result" defaultSize={showBase ? "34%" : "40%"} minSize="20%">
          {pane(
            "result",
            resultRef,
            <Minimap
              regions={regions}
              conflicts={conflicts}
              resolutions={resolutions}
              issues={validationIssues}
              onActivate={actions.activate}
            />,
          )}
        </Panel>
        {separator}
        <Panel id="merge-theirs" defaultSize={showBase ? "22%" : "30%"} minSize="15%">
          {pane("theirs", theirsRef)}
        </Panel>
      </Group>
    </div>
  );
}
