import { describe, expect, it } from "vitest";
import { ignoreChoices, ignoreEntries, literalIgnorePattern } from "./ignore";

describe("ignoreChoices", () => {
  it.each([
    { file: "debug.log", fileName: "debug.log", extension: ".log", directories: [] },
    { file: "build/out/app.min.js", fileName: "app.min.js", extension: ".js", directories: ["build", "build/out"] },
    { file: "src/Makefile", fileName: "Makefile", extension: null, directories: ["src"] },
    { file: ".env", fileName: ".env", extension: ".env", directories: [] },
  ])("$file", ({ file, ...expected }) => {
    expect(ignoreChoices(file)).toEqual(expected);
  });
});

describe("ignoreEntries", () => {
  it.each([
    { name: "exact: the whole relative path", files: ["logs/debug.log"], sel: { option: "exact" as const }, entries: ["logs/debug.log"] },
    { name: "extension", files: ["logs/debug.log"], sel: { option: "extension" as const }, entries: ["*.log"] },
    { name: "extension of a name without one", files: ["Makefile"], sel: { option: "extension" as const }, entries: [] },
    { name: "directory: the deepest by default", files: ["a/b/c.txt"], sel: { option: "directory" as const }, entries: ["a/b/"] },
    { name: "directory: a chosen ancestor", files: ["a/b/c.txt"], sel: { option: "directory" as const, directory: "a" }, entries: ["a/"] },
    { name: "directory of a top-level file", files: ["c.txt"], sel: { option: "directory" as const }, entries: [] },
    { name: "custom: trimmed, as one entry", files: ["x"], sel: { option: "custom" as const, custom: "  **/*.tmp  " }, entries: ["**/*.tmp"] },
    { name: "custom: empty gives nothing", files: ["x"], sel: { option: "custom" as const, custom: "   " }, entries: [] },
    { name: "several files: the files as given", files: ["a.log", "b/c.tmp"], sel: { option: "custom" as const, custom: "zzz" }, entries: ["a.log", "b/c.tmp"] },
  ])("$name", ({ files, sel, entries }) => {
    expect(ignoreEntries(files, sel)).toEqual(entries);
  });

  it("writes names that .gitignore would read as comments, negations or globs literally", () => {
    expect(ignoreEntries(["#notes.md"], { option: "exact" })).toEqual(["\\#notes.md"]);
    expect(ignoreEntries(["!keep"], { option: "exact" })).toEqual(["\\!keep"]);
    expect(ignoreEntries(["data[1].csv"], { option: "exact" })).toEqual(["data\\[1].csv"]);
    expect(ignoreEntries(["we*rd/x.txt"], { option: "directory" })).toEqual(["we\\*rd/"]);
    expect(ignoreEntries(["#a", "b?"], { option: "exact" })).toEqual(["\\#a", "b\\?"]);
  });
});

describe("literalIgnorePattern", () => {
  it.each([
    ["plain/path.txt", "plain/path.txt"],
    ["back\\slash", "back\\\\slash"],
    ["trailing  ", "trailing\\ \\ "],
    ["mid dle", "mid dle"],
    ["sub/#not-a-comment", "sub/#not-a-comment"],
  ])("%s → %s", (name, pattern) => {
    expect(literalIgnorePattern(name)).toBe(pattern);
  });
});
