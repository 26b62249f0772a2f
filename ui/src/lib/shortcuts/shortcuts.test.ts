import { describe, expect, it } from "vitest";
import { formatShortcutHint, isEditableElement, matchShortcut, type KeyPress } from "./index";

const press = (key: string, mods: Partial<Omit<KeyPress, "key">> = {}): KeyPress => ({
  key,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  ...mods,
});

// The page's own shortcuts as the shell, the changes panel and the commit log bind them.
const LIST = [
  { id: "dashboard", key: "d", meta: true, shift: true },
  { id: "tab1", key: "1", meta: true },
  { id: "commit", key: "Enter", meta: true },
  { id: "commit-push", key: "Enter", meta: true, shift: true },
  { id: "first", key: "ArrowUp", meta: true },
  { id: "prev", key: "ArrowUp", shift: true },
  { id: "search", key: "f", meta: true },
  { id: "search-again", key: "F", meta: true },
];

describe("matchShortcut", () => {
  it.each([
    // name, press, focus in a text field, platform is macOS, expected id
    ["Ctrl+Shift+D on Linux", press("D", { ctrlKey: true, shiftKey: true }), false, false, "dashboard"],
    ["the key in another case", press("d", { ctrlKey: true, shiftKey: true }), false, false, "dashboard"],
    ["Meta is the command key on macOS", press("D", { metaKey: true, shiftKey: true }), false, true, "dashboard"],
    ["Ctrl is not the command key on macOS", press("D", { ctrlKey: true, shiftKey: true }), false, true, null],
    ["Meta is not the command key on Linux", press("D", { metaKey: true, shiftKey: true }), false, false, null],
    ["Shift must match: missing", press("d", { ctrlKey: true }), false, false, null],
    ["Shift must match: extra", press("1", { ctrlKey: true, shiftKey: true }), false, false, null],
    ["Ctrl+Enter commits", press("Enter", { ctrlKey: true }), false, false, "commit"],
    ["Ctrl+Shift+Enter commits and pushes", press("Enter", { ctrlKey: true, shiftKey: true }), false, false, "commit-push"],
    ["Ctrl+Enter in the message field still commits", press("Enter", { ctrlKey: true }), true, false, "commit"],
    ["Shift+Up moves the selection", press("ArrowUp", { shiftKey: true }), false, false, "prev"],
    ["Shift+Up in a text field stays with the field", press("ArrowUp", { shiftKey: true }), true, false, null],
    ["a plain letter in a text field", press("f"), true, false, null],
    ["the command key alone is required", press("Enter"), false, false, null],
    ["the first of two equal entries wins", press("f", { ctrlKey: true }), false, false, "search"],
    ["an unbound key", press("x", { ctrlKey: true }), false, false, null],
  ])("%s", (_name, event, editable, mac, expected) => {
    expect(matchShortcut(LIST, event, editable, mac)?.id ?? null).toBe(expected);
  });

  it("does not look at Alt or the other platform's modifier", () => {
    const event = { ...press("Enter", { ctrlKey: true, metaKey: true }), altKey: true };
    expect(matchShortcut(LIST, event, false, false)?.id).toBe("commit");
    expect(matchShortcut(LIST, event, false, true)?.id).toBe("commit");
  });
});

describe("isEditableElement", () => {
  const make = (html: string) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    document.body.append(host);
    // The innermost element of the fixture is the one that has the focus.
    let el = host.firstElementChild!;
    while (el.firstElementChild) el = el.firstElementChild;
    return el;
  };

  it.each([
    ["a text input", "<input type='text'>", true],
    ["an input without a type", "<input>", true],
    ["a search field", "<input type='search'>", true],
    ["a text area", "<textarea></textarea>", true],
    ["an editable element", "<div contenteditable='true'></div>", true],
    ["inside an editable element", "<div contenteditable='true'><span>x</span></div>", true],
    ["a check box", "<input type='checkbox'>", false],
    ["a read-only field", "<input readonly>", false],
    ["a button", "<button>x</button>", false],
    ["contenteditable false", "<div contenteditable='false'></div>", false],
  ])("%s", (_name, html, expected) => {
    expect(isEditableElement(make(html))).toBe(expected);
  });
});

describe("formatShortcutHint", () => {
  it.each([
    ["⌘⇧P", "Ctrl+Shift+P", "⌘⇧P"],
    ["⌘,", "Ctrl+,", "⌘,"],
    ["⌥⇧F", "Alt+Shift+F", "⌥⇧F"],
    ["⌘↵", "Ctrl+Enter", "⌘↵"],
    ["⌘⇧↵", "Ctrl+Shift+Enter", "⌘⇧↵"],
    ["⌘↑", "Ctrl+Up", "⌘↑"],
    ["⌘0", "Ctrl+0", "⌘0"],
    ["Esc", "Esc", "Esc"],
    ["⌘/", "Ctrl+/", "⌘/"],
    ["⌘-", "Ctrl+-", "⌘-"],
    // Alternatives and ranges: each combination is spelled alone, the separator stays between them.
    ["⇧↑ / ⇧↓", "Shift+Up / Shift+Down", "⇧↑ / ⇧↓"],
    ["↑ / ↓", "Up / Down", "↑ / ↓"],
    ["⌘1–⌘9", "Ctrl+1–Ctrl+9", "⌘1–⌘9"],
    ["⌘1…9", "Ctrl+1…9", "⌘1…9"],
    ["⌘⇧[ / ⌘⇧]", "Ctrl+Shift+[ / Ctrl+Shift+]", "⌘⇧[ / ⌘⇧]"],
  ])("%s", (hint, linux, mac) => {
    expect(formatShortcutHint(hint, false)).toBe(linux);
    expect(formatShortcutHint(hint, true)).toBe(mac);
  });
});
