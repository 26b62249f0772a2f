// Rendering for this area's tests: a root in a fresh container, updates wrapped in act.

import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const mounted: { root: Root; container: HTMLElement }[] = [];

export function renderInto(node: ReactNode): { container: HTMLElement; rerender: (node: ReactNode) => void } {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  mounted.push({ root, container });
  act(() => root.render(node));
  return { container, rerender: (next) => act(() => root.render(next)) };
}

export function unmountAll(): void {
  for (const { root, container } of mounted.splice(0)) {
    act(() => root.unmount());
    container.remove();
  }
}

/** Lets pending promises and the updates they cause settle. */
export async function settle(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await act(async () => {});
}

export function click(el: Element | null | undefined): void {
  if (!el) throw new Error("nothing to click");
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
}

export function byText(container: ParentNode, text: string, selector = "*"): HTMLElement {
  const found = [...container.querySelectorAll<HTMLElement>(selector)].find((el) => el.textContent === text && [...el.children].every((c) => c.textContent !== text));
  if (!found) throw new Error(`no element with text ${JSON.stringify(text)}`);
  return found;
}
