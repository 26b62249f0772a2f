// Actions on the tab's own layout and selection that the toolbar, the menu and the palette
// share.

import { useCallback } from "react";
import { openUrl } from "@/lib/ipc";
import { originWebUrl } from "@/lib/menu";
import { requestCommitBarOpen, toggleCommitBarDirect } from "@/views/changes";
import type { RepoTabEngine } from "./engine";
import { sendTabEvent } from "./tabEvents";
import { commitBarToggleSteps, type MainView } from "./tabRules";

const noop = () => {};

export function useTabActions(
  repoPath: string,
  engine: RepoTabEngine,
  mainView: MainView,
  showView: (view: MainView) => void,
  closeSheet: () => void,
) {
  const toggleBottomPanel = useCallback(() => {
    engine.updateLayout({ bottomPanelCollapsed: !engine.getSnapshot().layout.bottomPanelCollapsed });
  }, [engine]);

  const toggleCommitBar = useCallback(() => {
    const current = engine.getSnapshot();
    const steps = commitBarToggleSteps({
      view: mainView,
      selectedCommitHash: current.selectedCommitHash,
      bottomPanelCollapsed: current.layout.bottomPanelCollapsed,
      status: current.status,
    });
    if (steps.requestOpen) requestCommitBarOpen();
    // A bar that is not mounted yet opens when its panel arrives.
    if (steps.toggle && !toggleCommitBarDirect()) requestCommitBarOpen();
    if (steps.showLog) showView("log");
    if (steps.clearSelectedCommit) engine.setSelectedCommitHash(null);
    if (steps.expandBottomPanel) engine.updateLayout({ bottomPanelCollapsed: false });
  }, [engine, mainView, showView]);

  const viewOnGithub = useCallback(() => {
    void originWebUrl(repoPath).then((url) => {
      if (url) openUrl(url).catch(noop);
    });
  }, [repoPath]);

  const openBlame = useCallback(
    (filePath: string, line: number, scope?: string) => {
      const commitHash = scope ?? "HEAD";
      closeSheet();
      engine.setSelectedCommitHash(commitHash);
      showView("log");
      window.setTimeout(() => sendTabEvent("open-file-blame", { filePath, line, commitHash }), 50);
    },
    [engine, showView, closeSheet],
  );

  return { toggleBottomPanel, toggleCommitBar, viewOnGithub, openBlame };
}
