// The tab's entries in the application menu and the command palette, both over the same
// actions.

import { useMemo } from "react";
import { useMenuItems, type MenuHandlers } from "@/lib/menu";
import type { NavigableTab } from "@/views/github/data/context";
import { buildPaletteActions, type PaletteAction } from "@/views/palette/actions";
import type { SheetAction } from "./ActionSheet";
import type { GithubTarget } from "./navigationTargets";
import { sendTabEvent } from "./tabEvents";
import type { MainView } from "./tabRules";

/** Menu items whose only job is to pass the choice on to the view that owns the action. */
const RELAYED_MENU_IDS = [
  "commit",
  "commit-push",
  "amend-commit",
  "ai-commit-message",
  "stage-all",
  "unstage-all",
  "discard-all",
  "merge-branch",
  "rebase-branch",
  "stash-apply",
  "stash-drop",
  "create-tag",
  "cherry-pick",
  "revert-commit",
  "reset-to-commit",
] as const;

/** The palette actions this tab can carry out; the views behind the others are not there yet. */
const SERVED_PALETTE_ACTIONS = new Set([
  "git.push",
  "git.push-dialog",
  "git.commit",
  "view.toggle-bottom",
  "view.filesearch",
  "nav.settings",
  "view.branches",
  "view.radar",
  "nav.github",
  "nav.github-prs",
  "nav.github-actions",
  "nav.github-issues",
  "nav.timemachine",
  "nav.stack",
  "view.release",
  "git.undo",
]);

const GITHUB_MENU_TABS: Record<string, NavigableTab> = {
  "github-overview": "overview",
  "github-prs": "prs",
  "github-issues": "issues",
  "github-actions": "actions",
  "github-releases": "releases",
  "github-billing": "billing",
  "github-settings": "settings",
};

export interface TabCommands {
  toggleCommitBar: () => void;
  toggleBottomPanel: () => void;
  togglePalette: () => void;
  showView: (view: MainView) => void;
  toggleSettings: () => void;
  viewOnGithub: () => void;
  toggleSheet: (sheet: SheetAction) => void;
  toggleGithub: () => void;
  openGithubAt: (target: GithubTarget) => void;
  toggleTimeMachine: () => void;
  toggleStack: () => void;
  openQuickUndo: () => void;
  /** The core's offer of an undo; the palette has an undo row while there is one. */
  undoOffer: unknown;
  undoLabel: string;
}

/** Hooks the menu up while the tab is active and returns the palette's actions. */
export function useTabCommands(commands: TabCommands, active: boolean): PaletteAction[] {
  const {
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
  } = commands;

  const handlers = useMemo<MenuHandlers>(() => {
    const set: Record<string, () => void> = {
      "toggle-commit-bar": toggleCommitBar,
      "toggle-bottom-panel": toggleBottomPanel,
      "command-palette": togglePalette,
      "view-log": () => showView("log"),
      settings: toggleSettings,
      "view-on-github": viewOnGithub,
      "quick-push": () => sendTabEvent("trigger-quick-push"),
      "find-in-files": () => toggleSheet("filesearch"),
      "branch-cleanup": () => toggleSheet("prune"),
      "view-radar": () => toggleSheet("radar"),
      "push-dialog": () => toggleSheet("push"),
      release: () => toggleSheet("release"),
      "github-area": toggleGithub,
      "view-time-machine": toggleTimeMachine,
      "view-stack": toggleStack,
      "quick-undo": openQuickUndo,
    };
    for (const [id, tab] of Object.entries(GITHUB_MENU_TABS)) set[id] = () => openGithubAt({ tab });
    for (const id of RELAYED_MENU_IDS) set[id] = () => sendTabEvent(`menu-${id}`);
    return set;
  }, [toggleCommitBar, toggleBottomPanel, togglePalette, showView, viewOnGithub, toggleSheet, toggleSettings, toggleGithub, openGithubAt, toggleTimeMachine, toggleStack, openQuickUndo]);
  useMenuItems(handlers, active);

  return useMemo<PaletteAction[]>(
    () =>
      buildPaletteActions({
        toggleSettings,
        toggleGithub,
        toggleTimeMachine,
        toggleStack,
        togglePushSheet: () => toggleSheet("push"),
        toggleCommitBar,
        toggleBranchCleanup: () => toggleSheet("prune"),
        toggleRelease: () => toggleSheet("release"),
        toggleRadar: () => toggleSheet("radar"),
        toggleFileSearch: () => toggleSheet("filesearch"),
        toggleBottomPanel,
        openGithubTab: (tab) => openGithubAt({ tab }),
        quickUndo: undoOffer ? { label: undoLabel, run: openQuickUndo } : null,
      }).filter((action) => SERVED_PALETTE_ACTIONS.has(action.id)),
    [toggleCommitBar, toggleBottomPanel, toggleSheet, toggleSettings, toggleGithub, openGithubAt, toggleTimeMachine, toggleStack, undoOffer, undoLabel, openQuickUndo],
  );
}
