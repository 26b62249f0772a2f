import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QuickSwitcher } from "./QuickSwitcher";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const RECENT = ["/home/me/korvane", "/home/me/website", "/srv/git/infra-tools"];

let root: Root;
let container: HTMLDivElement;
const onChoose = vi.fn();
const onOpenFolder = vi.fn();
const onOpenChange = vi.fn();

function render(recent: string[] = RECENT) {
  act(() =>
    root.render(
      <QuickSwitcher
        open
        onOpenChange={onOpenChange}
        recent={recent}
        openPaths={new Set(["/home/me/website"])}
        onChoose={onChoose}
        onOpenFolder={onOpenFolder}
      />,
    ),
  );
}

const field = () => document.querySelector<HTMLInputElement>('input[aria-label="Search repos"]')!;
const rows = () => [...document.querySelectorAll<HTMLElement>('[role="option"]')];
const rowTexts = () => rows().map((r) => r.textContent);
const selectedText = () => rows().find((r) => r.getAttribute("aria-selected") === "true")?.textContent;

function type(text: string) {
  const input = field();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function key(k: string) {
  act(() => {
    field().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  });
}

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  onChoose.mockReset();
  onOpenFolder.mockReset();
  onOpenChange.mockReset();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("QuickSwitcher", () => {
  it("lists the recent repositories newest first, marks the open one, and ends with Open folder...", () => {
    render();
    expect(rowTexts()).toEqual([
      "korvane/home/me/korvane",
      "websiteopen/home/me/website",
      "infra-tools/srv/git/infra-tools",
      "Open folder...",
    ]);
    expect(selectedText()).toBe("korvane/home/me/korvane");
  });

  it("filters by subsequence and says so when nothing matches", () => {
    render();
    type("wbst");
    expect(rowTexts()).toEqual(["websiteopen/home/me/website", "Open folder..."]);
    type("zzz");
    expect(rowTexts()).toEqual(["Open folder..."]);
    expect(document.body.textContent).toContain("No matching repos found");
  });

  it("moves the selection cyclically over the rows and the last row", () => {
    render();
    key("ArrowUp");
    expect(selectedText()).toBe("Open folder...");
    key("ArrowDown");
    expect(selectedText()).toBe("korvane/home/me/korvane");
    key("ArrowDown");
    key("ArrowDown");
    expect(selectedText()).toBe("infra-tools/srv/git/infra-tools");
  });

  it("starts again at the first row when the query changes", () => {
    render();
    key("ArrowDown");
    key("ArrowDown");
    type("me");
    expect(selectedText()).toBe("korvane/home/me/korvane");
  });

  it("keeps the selection inside a list that shrinks", () => {
    render();
    key("ArrowDown");
    key("ArrowDown");
    render(["/home/me/korvane"]);
    expect(selectedText()).toBe("Open folder...");
  });

  it("opens the selected repository with Enter and closes", () => {
    render();
    key("ArrowDown");
    key("Enter");
    expect(onChoose).toHaveBeenCalledWith("/home/me/website");
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("opens the folder picker from the last row", () => {
    render();
    key("ArrowUp");
    key("Enter");
    expect(onOpenFolder).toHaveBeenCalledOnce();
    expect(onChoose).not.toHaveBeenCalled();
  });
});
