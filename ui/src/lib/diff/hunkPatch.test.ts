import { describe, expect, it } from "vitest";
import { buildHunkPatch } from "./hunkPatch";

const header = "diff --git a/f.txt b/f.txt\nindex 1111111..2222222 100644\n--- a/f.txt\n+++ b/f.txt\n";
const first = "@@ -1,3 +1,3 @@ one\n a\n-b\n+B\n c\n";
const second = "@@ -20,2 +20,3 @@ two\n x\n+y\n z\n";
const third = "@@ -40 +41 @@\n-p\n\\ No newline at end of file\n+q\n\\ No newline at end of file\n";
const raw = header + first + second + third;

describe("buildHunkPatch", () => {
  it.each([
    ["the first hunk", "@@ -1,3 +1,3 @@", header + first],
    ["a hunk in the middle stops at the next header", "@@ -20,2 +20,3 @@", header + second],
    ["the last hunk runs to the end, missing-newline markers included", "@@ -40 +41 @@", header + third],
  ])("builds %s", (_name, hunkHeader, patch) => {
    expect(buildHunkPatch(raw, hunkHeader)).toBe(patch);
  });

  it.each([
    ["a header that no longer occurs", raw, "@@ -5,3 +5,3 @@"],
    ["a header that is only a prefix of one in the diff", raw, "@@ -20,2 +20,30 @@"],
    ["a diff without hunks", header, "@@ -1 +1 @@"],
    ["an empty diff", "", "@@ -1 +1 @@"],
  ])("gives nothing for %s", (_name, text, hunkHeader) => {
    expect(buildHunkPatch(text, hunkHeader)).toBeNull();
  });

  it("keeps the carriage returns of a file with CRLF endings and ends with one line feed", () => {
    const crlf = "--- a/w.txt\n+++ b/w.txt\n@@ -1 +1 @@\n-old\r\n+new\r\n";
    expect(buildHunkPatch(crlf, "@@ -1 +1 @@")).toBe(crlf);
    expect(buildHunkPatch(crlf.slice(0, -1), "@@ -1 +1 @@")).toBe(crlf);
  });
});
