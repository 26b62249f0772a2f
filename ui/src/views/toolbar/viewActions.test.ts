import { describe, expect, it, vi } from "vitest";
import { COLLAPSE_ORDER } from "./overflow";
import { viewActions, type ToolbarSheet, type ToolbarView, type ViewActionsInput } from "./viewActions";

function input(over: Partial<ViewActionsInput> = {}): ViewActionsInput {
  return {
    mainView: "log",
    onToggleView: vi.fn(),
    onTogglePalette: vi.fn(),
    activeSheet: null,
    onToggleSheet: vi.fn(),
    theme: "light",
    toggleTheme: vi.fn(),
    ...over,
  };
}

describe("toolbar view actions", () => {
  it("names every collapsible button once, so the overflow menu can measure and hide each", () => {
    const ids = viewActions(input()).map((a) => a.id);
    expect([...ids].sort()).toEqual([...COLLAPSE_ORDER].sort());
    expect(viewActions(input({ onTogglePalette: undefined })).map((a) => a.id)).not.toContain("palette");
  });

  it.each<[string, Partial<ViewActionsInput>, string[]]>([
    ["the log: nothing pressed", {}, []],
    ["a main view", { mainView: "timemachine" }, ["timemachine"]],
    ["an open sheet", { activeSheet: "radar" }, ["radar"]],
    ["a view and a sheet at once", { mainView: "settings", activeSheet: "push" }, ["settings", "push"]],
    ["the LFS panel has no button of its own", { activeSheet: "lfsinfo" }, []],
  ])("%s", (_name, over, pressed) => {
    const actions = viewActions(input(over));
    expect(actions.filter((a) => a.active).map((a) => a.id).sort()).toEqual([...pressed].sort());
  });

  it("toggles the view or sheet each button names", () => {
    const onToggleView = vi.fn<(view: Exclude<ToolbarView, "log">) => void>();
    const onToggleSheet = vi.fn<(sheet: ToolbarSheet) => void>();
    for (const action of viewActions(input({ onToggleView, onToggleSheet }))) action.onClick();
    expect(onToggleView.mock.calls.map(([v]) => v)).toEqual(["github", "timemachine", "stack", "settings"]);
    expect(onToggleSheet.mock.calls.map(([s]) => s)).toEqual(["prune", "release", "radar", "filesearch", "push"]);
  });

  it("leaves the sheet buttons disabled when the tab offers no sheets", () => {
    const disabled = viewActions(input({ onToggleSheet: undefined })).filter((a) => a.disabled).map((a) => a.id);
    expect(disabled).toEqual(["prune", "release", "radar", "filesearch", "push"]);
  });

  it.each([
    ["light", "Dark mode"],
    ["dark", "Light mode"],
  ])("offers the other theme in %s mode", (theme, label) => {
    expect(viewActions(input({ theme })).find((a) => a.id === "theme")?.label).toBe(label);
  });
});
