import { lazy, Suspense } from "react";
import { ShortcutsEnabledContext } from "@/lib/shortcuts";
import { RepoTabContext } from "@/state/repoTab";
import { MergeDialogHost } from "@/views/operations";
import { ActiveRepoView } from "./ActiveRepoView";
import { useGithubNavigation } from "./useGithubNavigation";
import { useMainView } from "./useMainView";
import { useNavigationEvents } from "./useNavigationEvents";
import { useQuickUndoOffer } from "./useQuickUndoOffer";
import { useRepoTabEngine, type RepoTabStatus } from "./useRepoTabEngine";
import { useTabActions } from "./useTabActions";
import { useTabCommands } from "./useTabCommands";
import { useTabOverlays } from "./useTabOverlays";

export type { RepoTabStatus } from "./useRepoTabEngine";

const CommandPalette = lazy(() => import("@/views/palette/CommandPalette").then((m) => ({ default: m.CommandPalette })));

export interface RepoTabProps {
  tabId: string;
  repoPath: string;
  active: boolean;
  /** The path left the recent list when this tab found no repository there. */
  leftRecent?: boolean;
  onReportStatus: (status: RepoTabStatus) => void;
}

/**
 * One open repository. The tab keeps its state while in the background (its views are built
 * anew each time it becomes active), and only the active tab watches, polls and fetches.
 */
export function RepoTab(props: RepoTabProps) {
  // A tab that comes to hold another repository starts over, with nothing of the old one.
  return <RepoTabBody key={`${props.tabId}\n${props.repoPath}`} {...props} />;
}

function RepoTabBody({ tabId, repoPath, active, leftRecent = false, onReportStatus }: RepoTabProps) {
  const { engine, snap, state } = useRepoTabEngine(tabId, repoPath, active, onReportStatus);
  const { mainView, setMainView, showView, settingsAt, openSettings, toggleSettings, toggleTimeMachine, toggleStack } =
    useMainView(repoPath);
  const { undoOffer, undoLabel, openQuickUndo, undoRequest, undoRequestConsumed } = useQuickUndoOffer(
    repoPath,
    active,
    snap.status?.isClean === true,
    setMainView,
  );
  const { githubAt, openGithubAt, toggleGithub, githubTabChanged, prCreateConsumed } = useGithubNavigation(
    repoPath,
    mainView,
    snap.ci.hasToken,
    setMainView,
    showView,
  );
  useNavigationEvents(active, openGithubAt, openSettings, showView);
  const overlays = useTabOverlays(active);
  const { toggleSheet, closeSheet, togglePalette } = overlays;
  const { toggleBottomPanel, toggleCommitBar, viewOnGithub, openBlame } = useTabActions(repoPath, engine, mainView, showView, closeSheet);
  const paletteActions = useTabCommands(
    {
      toggleCommitBar,
      toggleBottomPanel,
      togglePalette,
      showView,
      toggleSettings,
      viewOnGithub,
      toggleSheet,
      toggleGithub,
      openGithubAt,
      toggleTimeMachine,
      toggleStack,
      openQuickUndo,
      undoOffer,
      undoLabel,
    },
    active,
  );

  return (
    <RepoTabContext.Provider value={state}>
      <ShortcutsEnabledContext.Provider value={active}>
        {active && (
          <ActiveRepoView
            repoPath={repoPath}
            leftRecent={leftRecent}
            engine={engine}
            mainView={mainView}
            onShowLog={() => showView("log")}
            onToggleView={(view) =>
              view === "settings" ? toggleSettings() : view === "github" ? toggleGithub() : showView(mainView === view ? "log" : view)
            }
            settingsAt={settingsAt}
            githubAt={githubAt}
            onGithubTabChange={githubTabChanged}
            onPrCreateConsumed={prCreateConsumed}
            onToggleCommitBar={toggleCommitBar}
            onTogglePalette={togglePalette}
            sheet={overlays.sheet}
            onToggleSheet={toggleSheet}
            onCloseSheet={closeSheet}
            releaseIntroDismissed={overlays.releaseIntroDismissed}
            onReleaseIntroDismissedChange={overlays.setReleaseIntroDismissed}
            onOpenBlame={openBlame}
            undoRequest={undoRequest}
            onUndoRequestConsumed={undoRequestConsumed}
          />
        )}
        {active && <MergeDialogHost />}
        {active && overlays.paletteUsed && (
          <Suspense fallback={null}>
            <CommandPalette
              open={overlays.paletteOpen}
              onOpenChange={overlays.setPaletteOpen}
              repoPath={repoPath}
              actions={paletteActions}
              currentBranch={snap.status?.branch ?? null}
              onSelectCommit={(hash) => {
                engine.setSelectedCommitHash(hash);
                showView("log");
              }}
              onOpenBlame={openBlame}
              patchStatus={engine.patchStatus}
            />
          </Suspense>
        )}
      </ShortcutsEnabledContext.Provider>
    </RepoTabContext.Provider>
  );
}
