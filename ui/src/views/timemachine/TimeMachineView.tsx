// The repository tab's Time Machine view: the intro, the timeline of the repository's steps, one
// step's detail and the preview of restoring to before it. The state and the core calls live in
// useTimeMachine; each screen is its own component.

import { X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { EventDetailScreen } from "./EventDetailScreen";
import { ScreenAlert } from "./parts";
import { PreviewScreen } from "./PreviewScreen";
import { TimeMachineIntro } from "./TimeMachineIntro";
import { TimelineScreen } from "./TimelineScreen";
import { useTimeMachine, type QuickUndoRequest } from "./useTimeMachine";

export type { QuickUndoRequest } from "./useTimeMachine";

/** The repository tab's Time Machine view. */
export interface TimeMachineViewProps {
  repoPath: string;
  onClose: () => void;
  undoRequest?: QuickUndoRequest | null;
  /** The view took `undoRequest`; the host forgets it, so reopening the view starts over. */
  onUndoRequestConsumed?: () => void;
}

export function TimeMachineView({ repoPath, onClose, undoRequest = null, onUndoRequestConsumed }: TimeMachineViewProps) {
  const tm = useTimeMachine(repoPath, undoRequest, onUndoRequestConsumed);
  const { screen, timeline, selected, detail, safety, preview, error } = tm.state;
  const { quickUndo } = tm;

  const errorBox = error && error.screen === screen ? <ScreenAlert text={error.text} onDismiss={tm.dismissError} /> : null;

  const closeButton = (
    <Button variant="ghost" size="icon-sm" aria-label="Close" title="Close" onClick={onClose}>
      <X />
    </Button>
  );

  if (screen === "intro") {
    return (
      <div className="relative flex h-full flex-col overflow-auto">
        <div className="absolute top-2 right-2">{closeButton}</div>
        {errorBox}
        <TimeMachineIntro loading={tm.state.loadingTimeline} onOpen={() => void tm.loadTimeline("intro")} />
      </div>
    );
  }

  if (screen === "timeline") {
    return (
      <TimelineScreen
        timeline={timeline}
        loading={tm.state.loadingTimeline}
        quickUndo={quickUndo}
        preparingUndo={tm.state.preparingUndo}
        restoreWarning={tm.state.restoreWarning}
        close={closeButton}
        errorBox={errorBox}
        onUndo={() => quickUndo.offer && void tm.openUndo(quickUndo.offer)}
        onRefresh={() => void tm.loadTimeline("timeline")}
        onDismissWarning={tm.dismissWarning}
        onOpenEvent={(event) => void tm.openEvent(event)}
      />
    );
  }

  if (screen === "detail" && selected) {
    return (
      <EventDetailScreen
        event={selected}
        detail={detail}
        safety={safety}
        loading={tm.state.loadingDetail}
        loadingPreview={tm.state.loadingPreview}
        close={closeButton}
        errorBox={errorBox}
        onBack={tm.backToTimeline}
        onPreview={() => void tm.loadPreview()}
      />
    );
  }

  if (screen === "preview" && selected && preview) {
    return (
      <PreviewScreen
        event={selected}
        preview={preview}
        restoring={tm.state.restoring}
        close={closeButton}
        errorBox={errorBox}
        onBack={tm.backToDetail}
        onRestore={() => void tm.restore()}
      />
    );
  }

  return null;
}
