import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PullRequestRow } from "@/lib/types";
import { renderInto, unmountAll } from "../testRender";
import { PrListPane, type PrListPaneProps } from "./PrListPane";
import { pr } from "./testing";

const ROW_PX = 57;
const VIEWPORT_PX = 600;

function renderList(prs: PullRequestRow[], fields: Partial<PrListPaneProps> = {}) {
  const onSelect = vi.fn();
  const props: PrListPaneProps = {
    prs,
    ciByBranch: new Map(),
    loadingOpen: false,
    loadingClosed: false,
    error: null,
    currentBranch: null,
    archived: false,
    stateFilter: "open",
    onStateFilter: () => {},
    onSelect,
    onNew: () => {},
    ...fields,
  };
  const { container } = renderInto(<PrListPane {...props} />);
  return { container, onSelect };
}

const drawnNumbers = (container: HTMLElement) =>
  [...container.querySelectorAll<HTMLElement>('[data-testid^="pr-row-"]')].map((el) => Number(el.dataset.testid!.slice("pr-row-".length)));

function press(target: Element, key: string) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
}

// A laid-out page: every row has a height and the list a viewport.
function layOut(rows = 1000) {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(VIEWPORT_PX);
  vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(rows * ROW_PX);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(ROW_PX);
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0, y: 0, top: 0, left: 0, right: 800, bottom: ROW_PX, width: 800, height: ROW_PX, toJSON: () => ({}),
  } as DOMRect);
}

beforeEach(() => localStorage.clear());
afterEach(() => unmountAll());

describe("PrListPane with a long list", () => {
  // Newest first: number 1000 is the newest.
  const many = Array.from({ length: 1000 }, (_, i) => pr(i + 1, { createdAt: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString() }));

  it("draws a screenful of rows, not the whole list, and counts every one", () => {
    layOut();
    const { container } = renderList(many);
    const drawn = drawnNumbers(container);
    expect(drawn[0]).toBe(1000);
    expect(drawn.length).toBeGreaterThanOrEqual(Math.floor(VIEWPORT_PX / ROW_PX));
    expect(drawn.length).toBeLessThan(40);
    expect(container.textContent).toContain("1000 Open");
    // The list keeps the room of every row, so the scroll bar tells the list's length.
    const list = container.querySelector<HTMLElement>('[role="list"][aria-label="Pull requests"]')!;
    expect(parseInt(list.style.height, 10)).toBe(1000 * ROW_PX);
  });

  it("draws rows before its viewport is laid out (a hidden tab, the first frame)", () => {
    const { container } = renderList(many.slice(0, 5));
    expect(drawnNumbers(container)).toEqual([5, 4, 3, 2, 1]);
  });

  it("walks the rows with the arrow keys, Home and End, to rows that were not drawn", () => {
    layOut();
    const { container, onSelect } = renderList(many);
    const first = container.querySelector<HTMLElement>('[data-testid="pr-row-1000"]')!;
    first.focus();
    press(first, "ArrowDown");
    expect(document.activeElement?.getAttribute("data-testid")).toBe("pr-row-999");
    press(document.activeElement!, "ArrowUp");
    expect(document.activeElement?.getAttribute("data-testid")).toBe("pr-row-1000");
    press(document.activeElement!, "ArrowUp");
    expect(document.activeElement?.getAttribute("data-testid")).toBe("pr-row-1000");

    press(document.activeElement!, "End");
    const scroller = container.querySelector<HTMLElement>('[role="list"]')!.parentElement!;
    act(() => {
      scroller.dispatchEvent(new Event("scroll"));
    });
    expect(drawnNumbers(container)).toContain(1);
    expect(document.activeElement?.getAttribute("data-testid")).toBe("pr-row-1");
    act(() => (document.activeElement as HTMLElement).click());
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ number: 1 }));

    press(document.activeElement!, "Home");
    act(() => {
      scroller.dispatchEvent(new Event("scroll"));
    });
    expect(document.activeElement?.getAttribute("data-testid")).toBe("pr-row-1000");
  });

  it("keeps filters, sort and the empty text working over the drawn rows", () => {
    layOut();
    const list = [pr(1, { author: { login: "hubot" } }), ...many.slice(1, 300)];
    const { container } = renderList(list);
    const author = [...container.querySelectorAll("button")].find((b) => b.textContent === "Author")!;
    act(() => author.click());
    const hubot = [...container.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent?.includes("hubot"))!;
    act(() => (hubot as HTMLElement).click());
    expect(drawnNumbers(container)).toEqual([1]);

    const closed = renderList(list, { stateFilter: "closed" }).container;
    expect(closed.textContent).toContain("No closed pull requests");
    expect(drawnNumbers(closed)).toEqual([]);
  });
});
