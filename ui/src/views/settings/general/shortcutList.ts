// The settings view's reference list of shortcuts, in macOS notation; each platform spells it
// its own way when shown.

// A reference only: the keys themselves are bound by the menu bar and the page.
export const SHORTCUTS: readonly [category: string, rows: readonly [keys: string, action: string][]][] = [
  [
    "Panels",
    [
      ["⌘B", "Branch Management"],
      ["⌘E", "Release"],
      ["⌘D", "Conflict Radar"],
      ["⌘⇧T", "Time Machine"],
      ["⌘⇧S", "Stacked PRs"],
      ["⌘,", "Settings"],
    ],
  ],
  [
    "Git Operations",
    [
      ["⌘P", "Push"],
      ["⌘L", "Pull"],
      ["⌘⇧F", "Fetch"],
      ["⌘R", "Refresh active tab"],
      ["⌘⇧R", "Refresh all tabs"],
      ["⌘⌥Z", "Undo the last step (after a preview)"],
    ],
  ],
  [
    "Branches",
    [
      ["⌘⇧N", "New branch"],
      ["⌘⇧H", "Stash changes"],
    ],
  ],
  [
    "Commit",
    [
      ["⌘⇧C", "Toggle commit bar"],
      ["⌘⇧A", "Generate AI commit message"],
      ["⌘⇧G", "Stage all unstaged files"],
      ["⌘⇧U", "Unstage all staged files"],
      ["⌘↵", "Submit commit / create PR"],
      ["⌘⇧↵", "Commit & Push"],
    ],
  ],
  [
    "Navigation",
    [
      ["⌘↑", "Jump to top of history"],
      ["⌘↓", "Jump to bottom of history"],
      ["⇧↑ / ⇧↓", "Navigate commit history (global)"],
      ["↑ / ↓", "Navigate files or commits (when panel focused)"],
    ],
  ],
  [
    "Tabs",
    [
      ["⌘T", "New tab"],
      ["⌘W", "Close tab"],
      ["⌘⇧[", "Previous tab"],
      ["⌘⇧]", "Next tab"],
      ["⌘1–⌘9", "Switch to tab by number"],
    ],
  ],
];
