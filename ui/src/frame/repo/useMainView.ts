// Which view fills the tab's main area, and the settings tab it was last asked to open on.

import { useCallback, useState } from "react";
import { uiLog } from "@/lib/errors";
import type { MainView } from "./tabRules";

/** The settings tab to show; a new navigation number moves an open settings view to it. */
export interface SettingsAt {
  tab?: string;
  navigation: number;
}

export function useMainView(repoPath: string) {
  const [mainView, setMainView] = useState<MainView>("log");

  const showView = useCallback(
    (view: MainView) => {
      uiLog("nav", "Main view toggled", { repo: repoPath, view });
      setMainView(view);
    },
    [repoPath],
  );

  const [settingsAt, setSettingsAt] = useState<SettingsAt>({ navigation: 0 });
  const openSettings = useCallback(
    (tab?: string) => {
      setSettingsAt((current) => ({ tab, navigation: current.navigation + 1 }));
      showView("settings");
    },
    [showView],
  );
  const toggleSettings = useCallback(() => {
    if (mainView === "settings") showView("log");
    else openSettings();
  }, [mainView, showView, openSettings]);
  const toggleTimeMachine = useCallback(() => showView(mainView === "timemachine" ? "log" : "timemachine"), [mainView, showView]);
  const toggleStack = useCallback(() => showView(mainView === "stack" ? "log" : "stack"), [mainView, showView]);

  return { mainView, setMainView, showView, settingsAt, openSettings, toggleSettings, toggleTimeMachine, toggleStack };
}
