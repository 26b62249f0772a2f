// What the component tests share: a root to render into, a way to let React and the promises it
// waits on finish, and clicks and typing that React sees as a user's.
//
// Importing this module tells React that updates are driven through act(), so it does not warn
// about updates it cannot see finish.

import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { vi } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLDivElement;
  root: Root;
  /** Renders `element` in place of what the root showed, inside act. */
  rerender(element: ReactNode): void;
  /** Unmounts the root and takes its container out of the page. */
  unmount(): void;
}

const mounted = new Set<Mounted>();

/** A fresh container in the page with a root on it, showing `element` if one is given. */
export function mount(element?: ReactNode): Mounted {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const view: Mounted = {
    container,
    root,
    rerender: (next) => act(() => root.render(next)),
    unmount: () => {
      if (!mounted.delete(view)) return;
      act(() => root.unmount());
      container.remove();
    },
  };
  mounted.add(view);
  if (element !== undefined) view.rerender(element);
  return view;
}

/** Unmounts every root `mount` made and not yet unmounted; for an afterEach. */
export function unmountAll() {
  for (const view of [...mounted]) view.unmount();
}

/**
 * Lets effects, the promises they wait on and zero-delay timers run, `rounds` times over. With
 * fake timers the clock is advanced by `ms` instead of waited on, so a test's "nothing happened
 * yet" stays a fact of the clock.
 */
export async function settle(rounds = 6, ms = 0) {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
      else await new Promise((r) => setTimeout(r, ms));
    });
  }
}

/** A bubbling, cancelable click on `el`, inside act; throws when there is nothing to click. */
export function click(el: Element | null | undefined, init: MouseEventInit = {}) {
  if (!el) throw new Error("nothing to click");
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...init }));
  });
}

/**
 * Sets a controlled input's or text area's value the way typing does: through the element's own
 * value setter (React's tracker would swallow a plain assignment) and an input event.
 */
export function typeInto(el: Element | null | undefined, text: string) {
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) throw new Error("no field to type into");
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!;
  act(() => {
    setter.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
