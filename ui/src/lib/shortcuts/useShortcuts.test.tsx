import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, unmountAll } from "@/test/render";
import { setMacPlatformForTests } from "./platform";
import { ShortcutsEnabledContext, useShortcuts, type Shortcut } from "./index";

let root: Root;
let container: HTMLDivElement;

beforeEach(() => {
  setMacPlatformForTests(false);
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  setMacPlatformForTests(null);
});

function Bound({ list }: { list: Shortcut[] }) {
  useShortcuts(list);
  return <textarea aria-label="message" />;
}

function render(list: Shortcut[], enabled?: boolean) {
  act(() =>
    root.render(
      enabled === undefined ? (
        <Bound list={list} />
      ) : (
        <ShortcutsEnabledContext.Provider value={enabled}>
          <Bound list={list} />
        </ShortcutsEnabledContext.Provider>
      ),
    ),
  );
}

function keyDown(init: KeyboardEventInit, target: EventTarget = window) {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

describe("useShortcuts", () => {
  it("acts outside tabs, and in a tab only while it is active", () => {
    const handler = vi.fn();
    render([{ key: "Enter", meta: true, handler }]);
    keyDown({ key: "Enter", ctrlKey: true });
    render([{ key: "Enter", meta: true, handler }], false);
    keyDown({ key: "Enter", ctrlKey: true });
    render([{ key: "Enter", meta: true, handler }], true);
    keyDown({ key: "Enter", ctrlKey: true });
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it("stops the default action and the window's later key handlers on a match only", () => {
    render([{ key: "f", meta: true, handler: () => {} }]);
    const later = vi.fn();
    window.addEventListener("keydown", later);
    try {
      const hit = keyDown({ key: "f", ctrlKey: true });
      const miss = keyDown({ key: "g", ctrlKey: true });
      expect(hit.defaultPrevented).toBe(true);
      expect(miss.defaultPrevented).toBe(false);
      expect(later).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("keydown", later);
    }
  });

  it("runs only the first match", () => {
    const first = vi.fn();
    const second = vi.fn();
    render([
      { key: "1", meta: true, handler: first },
      { key: "1", meta: true, handler: second },
    ]);
    keyDown({ key: "1", ctrlKey: true });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
  });

  it("leaves a key that a control already handled alone", () => {
    const handler = vi.fn();
    render([{ key: "Enter", meta: true, handler }]);
    const textarea = container.querySelector("textarea")!;
    const stop = (e: Event) => e.preventDefault();
    textarea.addEventListener("keydown", stop);
    keyDown({ key: "Enter", ctrlKey: true }, textarea);
    textarea.removeEventListener("keydown", stop);
    keyDown({ key: "Enter", ctrlKey: true }, textarea);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("in a text field needs the command key", () => {
    const prev = vi.fn();
    const commit = vi.fn();
    render([
      { key: "ArrowUp", shift: true, handler: prev },
      { key: "Enter", meta: true, handler: commit },
    ]);
    const textarea = container.querySelector("textarea")!;
    keyDown({ key: "ArrowUp", shiftKey: true }, textarea);
    keyDown({ key: "Enter", ctrlKey: true }, textarea);
    keyDown({ key: "ArrowUp", shiftKey: true });
    expect(prev).toHaveBeenCalledTimes(1);
    expect(commit).toHaveBeenCalledTimes(1);
  });

  it("calls the latest list's handler without binding again", () => {
    const add = vi.spyOn(window, "addEventListener");
    const old = vi.fn();
    const latest = vi.fn();
    render([{ key: "k", meta: true, handler: old }]);
    render([{ key: "k", meta: true, handler: latest }]);
    keyDown({ key: "k", ctrlKey: true });
    expect(old).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
    expect(add.mock.calls.filter(([type]) => type === "keydown")).toHaveLength(1);
  });

  it("stops listening when unmounted", () => {
    const handler = vi.fn();
    render([{ key: "k", meta: true, handler }]);
    act(() => root.render(<span />));
    keyDown({ key: "k", ctrlKey: true });
    expect(handler).not.toHaveBeenCalled();
  });
});
