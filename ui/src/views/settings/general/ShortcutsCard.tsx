import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { shortcutHint } from "@/lib/shortcuts/platform";

// A reference only: the keys themselves are bound by the menu bar and the page.
const SHORTCUTS: readonly [category: string, rows: readonly [keys: string, action: string][]][] = [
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

export function ShortcutsCard() {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Keyboard Shortcuts</CardTitle>
      </CardHeader>
      <CardContent className="grid grid-cols-1 gap-4 md:grid-cols-2">
        {SHORTCUTS.map(([category, rows]) => (
          <div key={category} className="flex flex-col gap-1">
            <div className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{category}</div>
            {rows.map(([keys, action]) => (
              <div key={action} className="flex items-center gap-3 text-sm">
                <kbd className="min-w-20 rounded border bg-muted px-1.5 py-0.5 text-center font-mono text-xs">{shortcutHint(keys)}</kbd>
                <span>{action}</span>
              </div>
            ))}
          </div>
        ))}
      </CardContent>
    </Card>
  );
}
