import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { mount, unmountAll } from "@/test/render";
import { DiffToolbar, type DiffToolbarProps } from "./DiffToolbar";
import { fileStatusLook } from "./FileStatusBadge";
import { DIFF_WORD_WRAP_KEY, readDiffWordWrap } from "./wordWrap";

describe("DiffToolbar", () => {
  let container: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    window.localStorage.clear();
    ({ container, root } = mount());
  });

  afterEach(() => {
    unmountAll();
  });

  function render(overrides: Partial<DiffToolbarProps> = {}) {
    const props: DiffToolbarProps = {
      layout: { diffMode: "unified", ignoreWhitespace: false, ignoreBlankLines: true, contextLines: 1 },
      onLayoutChange: vi.fn(),
      wordWrap: false,
      onWordWrapChange: vi.fn(),
      ...overrides,
    };
    act(() =>
      root.render(
        <TooltipProvider>
          <DiffToolbar {...props} />
        </TooltipProvider>,
      ),
    );
    return props;
  }
  const control = (label: string) => container.querySelector<HTMLElement>(`[aria-label="${label}"]`);

  it("names the whitespace options with their state and flips them", () => {
    const props = render();
    expect(control("Ignore whitespace")).not.toBeNull();
    expect(control("Ignore blank lines (active)")).not.toBeNull();
    act(() => control("Ignore blank lines (active)")!.click());
    expect(props.onLayoutChange).toHaveBeenCalledWith({ ignoreBlankLines: false });
    act(() => control("Side-by-side diff")!.click());
    expect(props.onLayoutChange).toHaveBeenCalledWith({ diffMode: "split" });
  });

  it("stores word wrap as it is toggled", () => {
    const props = render();
    act(() => control("Word wrap")!.click());
    expect(props.onWordWrapChange).toHaveBeenCalledWith(true);
    expect(window.localStorage.getItem(DIFF_WORD_WRAP_KEY)).toBe("true");
    expect(readDiffWordWrap()).toBe(true);

    render({ wordWrap: true });
    act(() => control("Word wrap")!.click());
    expect(window.localStorage.getItem(DIFF_WORD_WRAP_KEY)).toBe("false");
  });

  it.each([
    [1, "1 line"],
    [25, "25 lines"],
  ])("shows %d lines of context as %s", (n, label) => {
    render({ layout: { diffMode: "unified", ignoreWhitespace: false, ignoreBlankLines: false, contextLines: n } });
    expect(control("Lines of context around changes")?.textContent).toBe(label);
  });
});

describe("FileStatusBadge", () => {
  it.each([
    ["A", "A", "Added"],
    ["U", "!", "Conflict"],
    ["?", "U", "Untracked"],
    ["T", "T", "Type changed"],
    [undefined, "M", "Modified"],
    ["X", "M", "Modified"],
    ["toString", "M", "Modified"],
  ])("status %s shows %s, %s", (status, letter, label) => {
    expect(fileStatusLook(status)).toMatchObject({ letter, label });
  });
});
