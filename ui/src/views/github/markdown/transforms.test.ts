import { describe, expect, it } from "vitest";
import * as tx from "./transforms";

const sel = (e: tx.Edit) => e.text.slice(e.start, e.end);

describe("toolbar transformations", () => {
  it("Bold twice on a selected word wraps and unwraps it, keeping the word selected", () => {
    const once = tx.bold("say word now", 4, 8);
    expect(once.text).toBe("say **word** now");
    expect(sel(once)).toBe("word");
    const twice = tx.bold(once.text, once.start, once.end);
    expect(twice.text).toBe("say word now");
    expect(sel(twice)).toBe("word");
  });

  it("inserts a selected placeholder without a selection", () => {
    const e = tx.italic("ab", 1, 1);
    expect(e.text).toBe("a_italic text_b");
    expect(sel(e)).toBe("italic text");
  });

  it("Heading cycles ### → ## → # → none", () => {
    let e: tx.Edit = { text: "Title", start: 0, end: 0 };
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      e = tx.heading(e.text, e.start, e.end);
      seen.push(e.text);
    }
    expect(seen).toEqual(["### Title", "## Title", "# Title", "Title"]);
  });

  it("Numbered list prefixes each selected line and selects the block", () => {
    const e = tx.numberedList("a\nb\nc", 0, 5);
    expect(e.text).toBe("1. a\n2. b\n3. c");
    expect(sel(e)).toBe("1. a\n2. b\n3. c");
  });

  it("line prefixes on a blank line insert the placeholder", () => {
    const e = tx.taskList("x\n\n", 2, 2);
    expect(e.text).toBe("x\n- [ ] task\n");
    expect(sel(e)).toBe("task");
  });

  it("Code on `a` with a selected makes a code block, and unwraps it again", () => {
    const e = tx.code("`a`", 1, 2);
    expect(e.text).toBe("```\na\n```");
    expect(sel(e)).toBe("a");
    const back = tx.code(e.text, e.start, e.end);
    expect(back.text).toBe("a");
  });

  it.each([
    ["https://x.test", "[](https://x.test)", ""],
    ["docs", "[docs](url)", "url"],
    ["", "[link text](url)", "link text"],
  ])("Link on %j", (selected, text, selection) => {
    const e = tx.link(selected, 0, selected.length);
    expect(e.text).toBe(text);
    expect(sel(e)).toBe(selection);
    if (selected.startsWith("https")) expect(e.start).toBe(1);
  });

  it("horizontal rule and indent put the caret after what they insert", () => {
    const hr = tx.horizontalRule("ab", 1, 1);
    expect(hr.text).toBe("a\n---\nb");
    expect(hr.start).toBe(6);
    const tab = tx.indent("ab", 1, 2);
    expect(tab.text).toBe("a    ");
    expect(tab.start).toBe(5);
  });
});
