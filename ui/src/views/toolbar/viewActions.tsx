import { Command, FileSearch, GitPullRequest, History, Layers3, Moon, Radar, Rocket, Scissors, Settings, Sun, Upload } from "lucide-react";
import type { ReactNode } from "react";
import { useTheme } from "@/frame/theme";
import { shortcutHint } from "@/lib/shortcuts";
import type { CollapsibleId } from "./overflow";

/** The main views the toolbar toggles; "log" is where each returns to. */
export type ToolbarView = "log" | "timemachine" | "stack" | "github" | "settings";

/** The action sheets the toolbar chooses. */
export type ToolbarSheet = "prune" | "radar" | "push" | "filesearch" | "lfsinfo" | "release";

/** One of the view buttons, shown in the toolbar or, when it does not fit, in its "…" menu. */
export interface ViewAction {
  id: CollapsibleId;
  label: string;
  hint?: string;
  active?: boolean;
  disabled?: boolean;
  onClick: () => void;
  icon: ReactNode;
}

export interface ViewActionsInput {
  mainView: ToolbarView;
  onToggleView: (view: Exclude<ToolbarView, "log">) => void;
  onTogglePalette?: () => void;
  activeSheet: ToolbarSheet | null;
  onToggleSheet?: (sheet: ToolbarSheet) => void;
  theme: string;
  toggleTheme: () => void;
}

/**
 * The view buttons in their toolbar order; the narrower the toolbar, the more of them sit in
 * its "…" menu (overflow.ts), so that nothing else has to clip.
 */
export function viewActions({ mainView, onToggleView, onTogglePalette, activeSheet, onToggleSheet, theme, toggleTheme }: ViewActionsInput): ViewAction[] {
  const sheetAction = (id: CollapsibleId, sheet: ToolbarSheet, label: string, hint: string, icon: ReactNode): ViewAction => ({
    id,
    label,
    hint: shortcutHint(hint),
    active: activeSheet === sheet,
    disabled: !onToggleSheet,
    onClick: () => onToggleSheet?.(sheet),
    icon,
  });
  const viewAction = (id: CollapsibleId, view: Exclude<ToolbarView, "log">, label: string, hint: string, icon: ReactNode): ViewAction => ({
    id,
    label,
    hint: shortcutHint(hint),
    active: mainView === view,
    onClick: () => onToggleView(view),
    icon,
  });
  return [
    ...(onTogglePalette
      ? [{ id: "palette", label: "Command Palette", hint: shortcutHint("⌘K"), onClick: onTogglePalette, icon: <Command /> } as const]
      : []),
    viewAction("github", "github", "GitHub", "⌘G", <GitPullRequest />),
    sheetAction("prune", "prune", "Prune Branches", "⌘B", <Scissors />),
    sheetAction("release", "release", "Release", "⌘E", <Rocket />),
    sheetAction("radar", "radar", "Conflict Radar", "⌘D", <Radar />),
    sheetAction("filesearch", "filesearch", "Search in Files", "⌥⇧F", <FileSearch />),
    viewAction("timemachine", "timemachine", "Time Machine", "⌘⇧T", <History />),
    viewAction("stack", "stack", "Stacked PRs", "⌘⇧S", <Layers3 />),
    sheetAction("push", "push", "Push to Remote...", "⌘⇧P", <Upload />),
    viewAction("settings", "settings", "Settings", "⌘,", <Settings />),
    {
      id: "theme",
      label: theme === "dark" ? "Light mode" : "Dark mode",
      onClick: toggleTheme,
      icon: theme === "dark" ? <Sun /> : <Moon />,
    },
  ];
}

/** The view buttons for the page's theme. */
export function useViewActions(input: Omit<ViewActionsInput, "theme" | "toggleTheme">): ViewAction[] {
  const { theme, toggleTheme } = useTheme();
  return viewActions({ ...input, theme, toggleTheme });
}
