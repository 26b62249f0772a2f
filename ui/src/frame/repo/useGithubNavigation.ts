// Where the GitHub area opens: the tab the menu, the palette or another view names, or the
// one last shown when the area is toggled open.

import { useCallback, useState } from "react";
import { uiLog } from "@/lib/errors";
import { storedGithubTab } from "@/views/github/areaRules";
import type { NavigableTab } from "@/views/github/data/context";
import { askOpenPrsEarly } from "@/views/github/prs/earlyList";
import type { GithubTarget } from "./navigationTargets";
import type { MainView } from "./tabRules";

/** Where the GitHub view opens; a new navigation number moves an open area there. */
export interface GithubAt {
  tab: NavigableTab;
  issueNumber: number | null;
  prNumber: number | null;
  releaseId: number | null;
  create: boolean;
  navigation: number;
}

export function useGithubNavigation(
  repoPath: string,
  mainView: MainView,
  tokenKnown: boolean,
  setMainView: (view: MainView) => void,
  showView: (view: MainView) => void,
) {
  // Opening the area on its pull-request list, the area's code, that view's and the open list
  // are asked for at once rather than one after the other (the view takes the early answer).
  const areaOpen = mainView === "github";
  const askPrsEarly = useCallback(
    (tab: NavigableTab) => {
      if (tab !== "prs" || areaOpen || !tokenKnown) return;
      askOpenPrsEarly(repoPath);
      void import("@/views/github/prs/PrView");
    },
    [repoPath, areaOpen, tokenKnown],
  );

  const [githubAt, setGithubAt] = useState<GithubAt>(() => ({
    tab: storedGithubTab(repoPath),
    issueNumber: null,
    prNumber: null,
    releaseId: null,
    create: false,
    navigation: 0,
  }));
  // A named tab (menu, palette, another view) always shows the area there, even when it is open.
  const openGithubAt = useCallback(
    (target: GithubTarget) => {
      uiLog("nav", "GitHub tab opened", { repo: repoPath, tab: target.tab });
      if (target.prNumber == null && !target.create) askPrsEarly(target.tab);
      setGithubAt((current) => ({
        tab: target.tab,
        issueNumber: target.issueNumber ?? null,
        prNumber: target.prNumber ?? null,
        releaseId: target.releaseId ?? null,
        create: target.create ?? false,
        navigation: current.navigation + 1,
      }));
      setMainView("github");
    },
    [repoPath, askPrsEarly, setMainView],
  );
  const toggleGithub = useCallback(() => {
    if (mainView === "github") {
      showView("log");
      return;
    }
    const tab = storedGithubTab(repoPath);
    uiLog("nav", "Main view toggled", { repo: repoPath, view: "github", tab });
    askPrsEarly(tab);
    setGithubAt((current) => ({ ...current, tab, issueNumber: null, prNumber: null, releaseId: null, create: false }));
    setMainView("github");
  }, [mainView, showView, repoPath, askPrsEarly, setMainView]);
  const githubTabChanged = useCallback((tab: NavigableTab) => setGithubAt((current) => ({ ...current, tab })), []);
  const prCreateConsumed = useCallback(() => setGithubAt((current) => ({ ...current, create: false })), []);

  return { githubAt, openGithubAt, toggleGithub, githubTabChanged, prCreateConsumed };
}
