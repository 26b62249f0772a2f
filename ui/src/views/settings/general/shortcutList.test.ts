import { describe, expect, it } from "vitest";
import { formatShortcutHint } from "@/lib/shortcuts/platform";
import { SHORTCUTS } from "./shortcutList";

const rows = SHORTCUTS.flatMap(([category, list]) => list.map(([keys, action]) => ({ category, keys, action })));

describe("the shortcut reference as Linux and Windows show it", () => {
  it.each(rows)("$category: $action ($keys)", ({ keys }) => {
    const shown = formatShortcutHint(keys, false);
    // No macOS symbol is left, and no "+" hangs off a separator or an end.
    expect(shown).not.toMatch(/[⌘⇧⌥⌃↵↑↓←→]/);
    expect(shown).not.toMatch(/\+ | \+|\+$|^\+|\+–|–\+|\+…|…\+/);
  });

  it("spells the alternatives and the tab range as two whole combinations", () => {
    const shown = Object.fromEntries(rows.map((r) => [r.action, formatShortcutHint(r.keys, false)]));
    expect(shown["Navigate commit history (global)"]).toBe("Shift+Up / Shift+Down");
    expect(shown["Navigate files or commits (when panel focused)"]).toBe("Up / Down");
    expect(shown["Switch to tab by number"]).toBe("Ctrl+1–Ctrl+9");
    expect(shown["Submit commit / create PR"]).toBe("Ctrl+Enter");
  });
});
