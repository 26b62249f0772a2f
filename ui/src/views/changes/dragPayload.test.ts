import { describe, expect, it } from "vitest";
import {
  acceptsDrag,
  encodeDragPayload,
  parseDragPayload,
  readDragPayload,
  resolveDragPayload,
  STAGING_DRAG_TYPE,
  type DragDataReader,
} from "./dragPayload";

function data(entries: Partial<Record<string, string>>): DragDataReader {
  return { types: Object.keys(entries), getData: (type) => entries[type] ?? "" };
}

describe("parseDragPayload", () => {
  it.each([
    { name: "a valid payload", json: '{"from":"staged","files":["a","b"]}', result: { from: "staged", files: ["a", "b"] } },
    { name: "non-text files are dropped", json: '{"from":"unstaged","files":["a",1,null,{"x":1},"b"]}', result: { from: "unstaged", files: ["a", "b"] } },
    { name: "an unknown list", json: '{"from":"elsewhere","files":["a"]}', result: null },
    { name: "files not a list", json: '{"from":"staged","files":"a"}', result: null },
    { name: "missing files", json: '{"from":"staged"}', result: null },
    { name: "not an object", json: '"staged"', result: null },
    { name: "null", json: "null", result: null },
    { name: "not JSON", json: "{from: staged", result: null },
  ])("$name", ({ json, result }) => {
    expect(parseDragPayload(json)).toEqual(result);
  });
});

describe("readDragPayload", () => {
  const payload = { from: "unstaged" as const, files: ["a.txt"] };
  const { custom, text } = encodeDragPayload(payload);

  it.each([
    { name: "the custom type", entries: { [STAGING_DRAG_TYPE]: custom }, result: payload },
    { name: "the prefixed plain text", entries: { "text/plain": text }, result: payload },
    {
      name: "the custom type wins over the text",
      entries: { [STAGING_DRAG_TYPE]: custom, "text/plain": encodeDragPayload({ from: "staged", files: ["z"] }).text },
      result: payload,
    },
    { name: "a broken custom type falls back to the text", entries: { [STAGING_DRAG_TYPE]: "garbage", "text/plain": text }, result: payload },
    { name: "plain text without the prefix", entries: { "text/plain": custom }, result: null },
    { name: "nothing", entries: {}, result: null },
  ])("$name", ({ entries, result }) => {
    expect(readDragPayload(data(entries))).toEqual(result);
  });

  it("survives a drag data store that throws", () => {
    const throwing: DragDataReader = {
      types: [STAGING_DRAG_TYPE],
      getData: () => {
        throw new Error("protected");
      },
    };
    expect(readDragPayload(throwing)).toBeNull();
  });
});

describe("resolving and accepting a drag", () => {
  const selection = (side: "staged" | "unstaged") => (side === "staged" ? ["s1", "s2"] : ["u1"]);

  it("prefers the remembered payload, then the data, then the source list's selection", () => {
    const remembered = { from: "staged" as const, files: ["s9"] };
    const inData = data({ [STAGING_DRAG_TYPE]: encodeDragPayload({ from: "unstaged", files: ["u7"] }).custom });
    expect(resolveDragPayload(remembered, inData, selection)).toEqual(remembered);
    expect(resolveDragPayload(null, inData, selection)).toEqual({ from: "unstaged", files: ["u7"] });
    expect(resolveDragPayload({ from: "staged", files: [] }, data({}), selection)).toEqual({ from: "staged", files: ["s1", "s2"] });
    expect(resolveDragPayload(null, data({}), selection)).toBeNull();
  });

  it.each([
    { name: "from the other list", payload: { from: "unstaged" as const, files: ["a"] }, types: [], target: "staged" as const, ok: true },
    { name: "from the same list", payload: { from: "staged" as const, files: ["a"] }, types: [STAGING_DRAG_TYPE], target: "staged" as const, ok: false },
    { name: "only the type is visible (upper case too)", payload: null, types: [STAGING_DRAG_TYPE.toUpperCase()], target: "unstaged" as const, ok: true },
    { name: "a foreign drag (files from the desktop)", payload: null, types: ["Files"], target: "staged" as const, ok: false },
  ])("$name: $ok", ({ payload, types, target, ok }) => {
    expect(acceptsDrag(payload, types, target)).toBe(ok);
  });
});
