import {
  CircleDot,
  CloudUpload,
  FileSearch,
  GitBranchMinus,
  GitCommitHorizontal,
  GitPullRequest,
  Globe,
  History,
  Layers,
  PanelBottom,
  Radar,
  Rocket,
  Settings,
  Undo2,
  Upload,
  Workflow,
  type LucideIcon,
} from "lucide-react";
import { emit } from "@/lib/ipc";
import { shortcutHint } from "@/lib/shortcuts";

/** A row of the palette's "Actions" group, given by the repository tab. */
export interface PaletteAction {
  id: string;
  label: string;
  /** A hint shown at the right, already in this platform's notation; not a key binding. */
  shortcut?: string;
  /** More words the row is found by. */
  keywords?: string;
  icon: LucideIcon;
  handler: () => void;
}

export type PaletteGithubTab = "prs" | "actions" | "issues";

/** What the repository tab does for each action. */
export interface PaletteActionHandlers {
  toggleSettings: () => void;
  toggleGithub: () => void;
  toggleTimeMachine: () => void;
  toggleStack: () => void;
  togglePushSheet: () => void;
  toggleCommitBar: () => void;
  toggleBranchCleanup: () => void;
  toggleRelease: () => void;
  toggleRadar: () => void;
  toggleFileSearch: () => void;
  toggleBottomPanel: () => void;
  openGithubTab: (tab: PaletteGithubTab) => void;
  /** The undo of the repository's last step, while the core offers one; no row otherwise. */
  quickUndo?: { label: string; run: () => void } | null;
}

/** The tab's actions in the palette's order. "Quick Push" asks the toolbar to push. */
export function buildPaletteActions(h: PaletteActionHandlers): PaletteAction[] {
  const action = (
    id: string,
    label: string,
    hint: string | null,
    keywords: string | null,
    icon: LucideIcon,
    handler: () => void,
  ): PaletteAction => ({
    id,
    label,
    ...(hint ? { shortcut: shortcutHint(hint) } : {}),
    ...(keywords ? { keywords } : {}),
    icon,
    handler,
  });
  return [
    action("nav.settings", "Open Settings", "⌘,", null, Settings, h.toggleSettings),
    action("nav.github", "Open GitHub", "⌘G", null, Globe, h.toggleGithub),
    action("nav.timemachine", "Time Machine", "⌘⇧T", null, History, h.toggleTimeMachine),
    ...(h.quickUndo
      ? [action("git.undo", h.quickUndo.label, "⌘⌥Z", "undo revert last step restore", Undo2, h.quickUndo.run)]
      : []),
    action("nav.stack", "Stacks", "⌘⇧S", null, Layers, h.toggleStack),
    action("git.push", "Quick Push", "⌘P", "push remote upstream", Upload, () => {
      emit("trigger-quick-push").catch(() => {});
    }),
    action("git.push-dialog", "Push Dialog", "⌘⇧P", "push branches tags", CloudUpload, h.togglePushSheet),
    action("git.commit", "Toggle Commit Bar", "⌘⇧C", "stage commit message", GitCommitHorizontal, h.toggleCommitBar),
    action("view.branches", "Branch Cleanup", "⌘B", "prune delete branches", GitBranchMinus, h.toggleBranchCleanup),
    action("view.release", "Release", "⌘E", "release version publish", Rocket, h.toggleRelease),
    action("view.radar", "Conflict Radar", "⌘D", "conflicts merge radar", Radar, h.toggleRadar),
    action("view.filesearch", "Search in Files", "⌥⇧F", "grep find search files", FileSearch, h.toggleFileSearch),
    action("view.toggle-bottom", "Toggle Bottom Panel", "⌘⇧L", "log panel collapse", PanelBottom, h.toggleBottomPanel),
    action("nav.github-prs", "Pull Requests", null, "pr pull request", GitPullRequest, () => h.openGithubTab("prs")),
    action("nav.github-actions", "GitHub Actions", null, "ci actions workflows", Workflow, () =>
      h.openGithubTab("actions"),
    ),
    action("nav.github-issues", "Issues", null, "issues bugs", CircleDot, () => h.openGithubTab("issues")),
  ];
}
