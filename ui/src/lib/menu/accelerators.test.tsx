import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import menuSource from "../../../../app/services/menu.cpp?raw";
import { listen, resetIpcForTests, type Unlisten } from "@/lib/ipc";
import { setMacPlatformForTests } from "@/lib/shortcuts/platform";
import { mount, unmountAll } from "@/test/render";
import {
  BROWSER_ACCELERATORS,
  MENU_ACCELERATORS,
  matchAccelerator,
  parseAccelerator,
  useMenuAccelerators,
  type AcceleratorPress,
} from "./accelerators";

describe("the menu's accelerators", () => {
  it("are the ones the native menu bar binds", () => {
    // item("id", "Label", "Accelerator") and check("id", "Label", "Accelerator", checked).
    const bound: Record<string, string> = {};
    for (const m of menuSource.matchAll(/\b(?:item|check)\("([^"]+)",\s*"[^"]*",\s*"([^"]+)"/g)) bound[m[1]] = m[2];
    expect(Object.keys(bound).length).toBeGreaterThan(0);
    expect(MENU_ACCELERATORS).toEqual(bound);
  });

  it("all parse", () => {
    for (const [id, text] of Object.entries(MENU_ACCELERATORS)) expect(parseAccelerator(id, text), text).not.toBeNull();
  });
});

const press = (key: string, mods: Partial<Omit<AcceleratorPress, "key">> = {}): AcceleratorPress => ({
  key,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe("matchAccelerator", () => {
  it.each([
    // name, press, focus in a text field, platform is macOS, expected item id
    ["Ctrl+K on Linux", press("k", { code: "KeyK", ctrlKey: true }), false, false, "command-palette"],
    ["Ctrl+O on Linux", press("o", { code: "KeyO", ctrlKey: true }), false, false, "quick-switcher"],
    ["Cmd+K on macOS", press("k", { code: "KeyK", metaKey: true }), false, true, "command-palette"],
    ["Super+K is not Ctrl+K on Linux", press("k", { code: "KeyK", metaKey: true }), false, false, null],
    ["Ctrl+K is not Cmd+K on macOS", press("k", { code: "KeyK", ctrlKey: true }), false, true, null],
    ["both modifiers held", press("k", { code: "KeyK", ctrlKey: true, metaKey: true }), false, false, null],
    ["Shift makes another item", press("O", { code: "KeyO", ctrlKey: true, shiftKey: true }), false, false, "clone-repo"],
    ["Alt must not be held", press("k", { code: "KeyK", ctrlKey: true, altKey: true }), false, false, null],
    ["Alt+Shift+F", press("F", { code: "KeyF", altKey: true, shiftKey: true }), false, false, "find-in-files"],
    ["Alt+Shift+F where Alt changes the character", press("Ï", { code: "KeyF", altKey: true, shiftKey: true }), false, true, "find-in-files"],
    ["Ctrl+Shift+F is fetch, not search", press("F", { code: "KeyF", ctrlKey: true, shiftKey: true }), false, false, "fetch"],
    ["Ctrl+Shift+[ where Shift gives a brace", press("{", { code: "BracketLeft", ctrlKey: true, shiftKey: true }), false, false, "prev-tab"],
    ["Ctrl+, opens the settings", press(",", { code: "Comma", ctrlKey: true }), false, false, "settings"],
    ["Ctrl+Alt+Z undoes the repository's last step", press("z", { code: "KeyZ", ctrlKey: true, altKey: true }), false, false, "quick-undo"],
    ["Ctrl+Alt+Z in a text field too", press("z", { code: "KeyZ", ctrlKey: true, altKey: true }), true, false, "quick-undo"],
    ["Ctrl+Z stays the text field's undo", press("z", { code: "KeyZ", ctrlKey: true }), true, false, null],
    ["Ctrl+Shift+Z stays the text field's redo", press("Z", { code: "KeyZ", ctrlKey: true, shiftKey: true }), true, false, null],
    ["a layout's own letter counts over the physical key", press("k", { code: "KeyV", ctrlKey: true }), false, false, "command-palette"],
    ["Ctrl+K in a text field", press("k", { code: "KeyK", ctrlKey: true }), true, false, "command-palette"],
    ["Alt+Shift+F in a text field types", press("F", { code: "KeyF", altKey: true, shiftKey: true }), true, false, null],
    ["a plain letter", press("k", { code: "KeyK" }), false, false, null],
    ["Ctrl+R reloads the page", press("r", { code: "KeyR", ctrlKey: true }), false, false, null],
    ["Ctrl+= zooms the page", press("=", { code: "Equal", ctrlKey: true }), false, false, null],
    ["Ctrl+W closes the browser's tab", press("w", { code: "KeyW", ctrlKey: true }), false, false, null],
  ])("%s", (_name, event, editable, mac, expected) => {
    expect(matchAccelerator(BROWSER_ACCELERATORS, event, editable, mac)?.id ?? null).toBe(expected);
  });

  it("leaves the page's own shortcuts to the page", () => {
    // Ctrl+Enter commits, Ctrl+Shift+A asks for a message, Ctrl+F searches the log, Ctrl+1 picks a
    // tab, Ctrl+Shift+D opens the dashboard: none of them may also run a menu item.
    const pageKeys = [
      press("Enter", { code: "Enter", ctrlKey: true }),
      press("Enter", { code: "Enter", ctrlKey: true, shiftKey: true }),
      press("A", { code: "KeyA", ctrlKey: true, shiftKey: true }),
      press("f", { code: "KeyF", ctrlKey: true }),
      press("ArrowUp", { code: "ArrowUp", ctrlKey: true }),
      press("ArrowDown", { code: "ArrowDown", shiftKey: true }),
      press("1", { code: "Digit1", ctrlKey: true }),
      press("9", { code: "Digit9", ctrlKey: true }),
      press("D", { code: "KeyD", ctrlKey: true, shiftKey: true }),
    ];
    const all = Object.entries(MENU_ACCELERATORS).map(([id, text]) => parseAccelerator(id, text)!);
    for (const event of pageKeys) expect(matchAccelerator(all, event, false, false), event.key).toBeNull();
  });
});

describe("useMenuAccelerators", () => {
  let root: Root;
  let container: HTMLDivElement;
  const unlisteners: Unlisten[] = [];

  beforeEach(() => {
    setMacPlatformForTests(false);
    ({ container, root } = mount());
  });

  afterEach(() => {
    unmountAll();
    for (const u of unlisteners.splice(0)) u();
    resetIpcForTests();
    setMacPlatformForTests(null);
  });

  function Page({ enabled }: { enabled: boolean }) {
    useMenuAccelerators(enabled);
    return <textarea aria-label="message" />;
  }

  async function onMenu(id: string) {
    const handler = vi.fn();
    unlisteners.push(await listen(`menu:${id}`, handler));
    return handler;
  }

  function keyDown(init: KeyboardEventInit, target: EventTarget = window) {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  }

  it("hands the item to the page's listener once per press and keeps the key from the browser", async () => {
    const palette = await onMenu("command-palette");
    const switcher = await onMenu("quick-switcher");
    act(() => root.render(<Page enabled />));
    const first = keyDown({ key: "k", code: "KeyK", ctrlKey: true });
    keyDown({ key: "o", code: "KeyO", ctrlKey: true });
    keyDown({ key: "k", code: "KeyK", ctrlKey: true }, container.querySelector("textarea")!);
    keyDown({ key: "k", code: "KeyK" }, container.querySelector("textarea")!);
    expect(first.defaultPrevented).toBe(true);
    expect(palette).toHaveBeenCalledTimes(2);
    expect(switcher).toHaveBeenCalledTimes(1);
  });

  it("leaves a key with no listener for its item to the browser", async () => {
    act(() => root.render(<Page enabled />));
    const event = keyDown({ key: "k", code: "KeyK", ctrlKey: true });
    expect(event.defaultPrevented).toBe(false);
  });

  it("does nothing where the native menu bar owns the keys", async () => {
    const palette = await onMenu("command-palette");
    act(() => root.render(<Page enabled={false} />));
    const event = keyDown({ key: "k", code: "KeyK", ctrlKey: true });
    expect(palette).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(false);
  });

  it("leaves a key that a control already handled alone", async () => {
    const palette = await onMenu("command-palette");
    act(() => root.render(<Page enabled />));
    const textarea = container.querySelector("textarea")!;
    const stop = (e: Event) => e.preventDefault();
    textarea.addEventListener("keydown", stop);
    keyDown({ key: "k", code: "KeyK", ctrlKey: true }, textarea);
    textarea.removeEventListener("keydown", stop);
    expect(palette).not.toHaveBeenCalled();
  });
});
