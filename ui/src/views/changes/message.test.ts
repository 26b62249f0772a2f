import { describe, expect, it } from "vitest";
import { canCommit, joinCommitMessage, splitCommitMessage, summaryCounterTone } from "./message";

describe("splitCommitMessage", () => {
  it.each([
    { text: "Fix crash", summary: "Fix crash", body: "" },
    { text: "Fix crash\n\nThe parser read past the end.", summary: "Fix crash", body: "The parser read past the end." },
    { text: "\n  Fix crash\n\nBody\n\n", summary: "Fix crash", body: "Body" },
    { text: "Fix crash\nsecond line\n\nbody", summary: "Fix crash\nsecond line", body: "body" },
    { text: "Subject\n\npara 1\n\npara 2", summary: "Subject", body: "para 1\n\npara 2" },
    { text: "   ", summary: "", body: "" },
  ])("$text", ({ text, summary, body }) => {
    expect(splitCommitMessage(text)).toEqual({ summary, body });
  });
});

describe("joinCommitMessage", () => {
  it.each([
    { summary: "Fix crash", body: "", message: "Fix crash" },
    { summary: "  Fix crash  ", body: "  \n ", message: "Fix crash" },
    { summary: "Fix crash", body: "\nWhy it broke.\n", message: "Fix crash\n\nWhy it broke." },
  ])("$summary / $body", ({ summary, body, message }) => {
    expect(joinCommitMessage(summary, body)).toBe(message);
  });

  it("round-trips a split message", () => {
    const text = "Subject\n\nBody line\n\nMore";
    const { summary, body } = splitCommitMessage(text);
    expect(joinCommitMessage(summary, body)).toBe(text);
  });
});

describe("canCommit", () => {
  it.each([
    { name: "summary and staged files", committing: false, summary: "x", amend: false, stagedCount: 1, ok: true },
    { name: "a summary of blanks", committing: false, summary: "   ", amend: false, stagedCount: 3, ok: false },
    { name: "nothing staged", committing: false, summary: "x", amend: false, stagedCount: 0, ok: false },
    { name: "an amend with nothing staged", committing: false, summary: "x", amend: true, stagedCount: 0, ok: true },
    { name: "a commit already running", committing: true, summary: "x", amend: true, stagedCount: 1, ok: false },
  ])("$name: $ok", ({ ok, ...input }) => {
    expect(canCommit(input)).toBe(ok);
  });
});

describe("summaryCounterTone", () => {
  it.each([
    [50, "normal"],
    [51, "warning"],
    [72, "warning"],
    [73, "danger"],
  ] as const)("%i characters: %s", (length, tone) => {
    expect(summaryCounterTone(length)).toBe(tone);
  });
});
