import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { byText, click, renderInto, unmountAll } from "../testRender";

const opened = vi.hoisted(() => vi.fn<(url: string) => Promise<void>>());
vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal, { openUrl: opened })));

import { MarkdownEditor, MarkdownRenderer } from "./Markdown";

beforeEach(() => {
  opened.mockReset();
  opened.mockResolvedValue(undefined);
});
afterEach(unmountAll);

function show(body: string, extra: { onRefClick?: (n: number) => void; onBodyChange?: (b: string) => void } = {}) {
  return renderInto(<MarkdownRenderer body={body} onBodyChange={extra.onBodyChange ?? (() => {})} onRefClick={extra.onRefClick} />);
}

describe("MarkdownRenderer", () => {
  it("turns #12 and GH-12 in prose into references, but not inside code", () => {
    const onRefClick = vi.fn();
    const { container } = show("See #12 and gh-12, not `#13`.\n\n```\n#14\n```", { onRefClick });
    const refs = [...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]);
    expect(refs).toEqual([
      ["#12", "ghref://ref/12"],
      ["gh-12", "ghref://ref/12"],
    ]);
    click(byText(container, "gh-12", "a"));
    expect(onRefClick).toHaveBeenCalledWith(12);
    expect(container.querySelector("code")?.textContent).toBe("#13");
    expect(opened).not.toHaveBeenCalled();
  });

  it("never lets raw HTML, event attributes or javascript: links reach the page", () => {
    const { container } = show(
      [
        '<script>window.pwned = 1</script>',
        '<img src="x" onerror="window.pwned = 2">',
        '<a href="javascript:alert(1)">raw</a>',
        "[md](javascript:alert(1)) [data](data:text/html,hi) [ref](ghref://ref/3/../x)",
      ].join("\n\n"),
    );
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("[onerror]")).toBeNull();
    for (const a of container.querySelectorAll("a")) {
      expect(a.getAttribute("href") ?? "").not.toMatch(/^(javascript|data):/i);
      expect(a.getAttribute("href") ?? "").not.toMatch(/^ghref:/);
    }
    click(byText(container, "md", "a"));
    expect(opened).not.toHaveBeenCalled();
  });

  it("opens web and mail links through the shell's opener, never in the page", () => {
    const { container } = show("[site](https://example.com/x) [mail](mailto:a@example.com) https://auto.example.org");
    const site = byText(container, "site", "a");
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    site.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    click(byText(container, "mail", "a"));
    click(byText(container, "https://auto.example.org", "a"));
    expect(opened.mock.calls.map((c) => c[0])).toEqual(["https://example.com/x", "mailto:a@example.com", "https://auto.example.org"]);
  });

  it("draws task items as boxes that edit the source", () => {
    const onBodyChange = vi.fn();
    const body = "Steps:\n\n- [ ] first\n  * [X] nested done\n- plain";
    const { container } = show(body, { onBodyChange });
    const boxes = [...container.querySelectorAll<HTMLInputElement>("input[type=checkbox]")];
    expect(boxes.map((b) => b.checked)).toEqual([false, true]);
    click(boxes[1]);
    expect(onBodyChange).toHaveBeenLastCalledWith("Steps:\n\n- [ ] first\n  * [ ] nested done\n- plain");
    click(boxes[0]);
    expect(onBodyChange).toHaveBeenLastCalledWith("Steps:\n\n- [x] first\n  * [X] nested done\n- plain");
  });

  it("makes every line break inside a paragraph a hard break, and renders tables and strikethrough", () => {
    const { container } = show("one\ntwo\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~");
    expect(container.querySelectorAll("p br")).toHaveLength(1);
    expect(container.querySelector("table td")?.textContent).toBe("1");
    expect(container.querySelector("del")?.textContent).toBe("gone");
  });
});

describe("MarkdownEditor", () => {
  it("offers Write and Preview as tabs of one panel, the chosen one selected", () => {
    const { container } = renderInto(<MarkdownEditor value={"- one\n- two"} onChange={() => {}} />);
    const list = container.querySelector('[role="tablist"]')!;
    const tab = (name: string) => [...list.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent === name)!;
    const panel = () => container.querySelector<HTMLElement>('[role="tabpanel"]')!;
    const selected = () => [...list.querySelectorAll('[role="tab"]')].map((t) => [t.textContent, t.getAttribute("aria-selected")]);

    expect(selected()).toEqual([
      ["Write", "true"],
      ["Preview", "false"],
    ]);
    for (const name of ["Write", "Preview"]) expect(tab(name).getAttribute("aria-controls")).toBe(panel().id);
    expect(panel().getAttribute("aria-labelledby")).toBe(tab("Write").id);
    expect(panel().querySelector("textarea")).not.toBeNull();

    click(tab("Preview"));
    expect(selected()).toEqual([
      ["Write", "false"],
      ["Preview", "true"],
    ]);
    expect(panel().getAttribute("aria-labelledby")).toBe(tab("Preview").id);
    expect([...panel().querySelectorAll("ul > li")].map((li) => li.textContent)).toEqual(["one", "two"]);
  });
});
