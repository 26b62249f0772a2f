import { describe, expect, it } from "vitest";
import { isOpenableUrl, refNumberOf, taskCheckedAt, toggleTaskAt, transformUrl } from "./rules";

describe("reference addresses", () => {
  it.each([
    ["ghref://ref/12", 12],
    ["ghref://ref/0012", 12],
    ["ghref://ref/12/x", null],
    ["ghref://ref/12?x", null],
    ["ghref://ref/", null],
    ["ghref://ref/1e3", null],
    ["xghref://ref/12", null],
    [" ghref://ref/12", null],
  ])("%s → %s", (url, n) => {
    expect(refNumberOf(url)).toBe(n);
  });

  it("keeps only the exact reference form; other addresses are sanitised", () => {
    expect(transformUrl("ghref://ref/7")).toBe("ghref://ref/7");
    expect(transformUrl("ghref://ref/7/../x")).toBe("");
    expect(transformUrl("javascript:alert(1)")).toBe("");
    expect(transformUrl("https://example.com/a")).toBe("https://example.com/a");
  });

  it.each([
    ["https://example.com", true],
    ["http://example.com", true],
    ["mailto:a@example.com", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["ghref://ref/1", false],
    ["", false],
  ])("opens %s: %s", (url, ok) => {
    expect(isOpenableUrl(url)).toBe(ok);
  });
});

describe("task boxes in the source", () => {
  it.each([
    ["- [ ] todo", 0, "- [x] todo"],
    ["- [x] done", 0, "- [ ] done"],
    ["  * [X] done", 2, "  * [ ] done"],
    ["+ [ ] plus", 0, "+ [x] plus"],
    ["a\n- [ ] second\n- [ ] third", 2, "a\n- [x] second\n- [ ] third"],
    ["a\n- [ ] second\n- [ ] third", 15, "a\n- [ ] second\n- [x] third"],
  ])("toggles %j at %i", (body, offset, expected) => {
    expect(toggleTaskAt(body, offset)).toBe(expected);
  });

  it("leaves text without the task form alone", () => {
    for (const body of ["- [?] odd", "-[ ] tight", "> - [ ] quoted", "plain"]) expect(toggleTaskAt(body, 0)).toBe(body);
  });

  it("reads the box from the source line", () => {
    expect(taskCheckedAt("- [X] a", 0)).toBe(true);
    expect(taskCheckedAt("- [ ] a", 0)).toBe(false);
    expect(taskCheckedAt("text", 0)).toBeNull();
  });
});
