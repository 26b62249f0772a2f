import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain ES module of the build scripts, without types
import { generate, generateTypes, mergeManifest, parseType, readManifest } from "../../scripts/gen-commands.mjs";
import generated from "./commands.gen.ts?raw";
import types from "./types.ts?raw";

describe("the generated command map and records", () => {
  it("are current with commands/*.json", () => {
    const manifest = readManifest();
    expect(generated).toBe(generate(manifest));
    expect(types).toBe(generateTypes(manifest));
  });

  it("refuses an argument type it does not know, instead of typing it loosely", () => {
    expect(() =>
      generate({ errorCodes: [], types: {}, commands: { x: { args: { a: "strnig" }, value: "null" } } }),
    ).toThrow(/x\.a: .*unknown word strnig/);
  });

  it("refuses a value naming a type nobody describes", () => {
    expect(() => generate({ errorCodes: [], types: {}, commands: { x: { args: null, value: "Nope[]" } } })).toThrow(
      /x: unknown type Nope/,
    );
  });

  it("refuses a command or type described in two files", () => {
    expect(() =>
      mergeManifest({ "a.json": { commands: { x: {} } }, "b.json": { commands: { x: {} } } }),
    ).toThrow(/b\.json: x is described twice/);
  });
});

describe("the type language", () => {
  const manifest = { tsReexports: {}, types: { Row: { a: "string", "b?": "number|null", "//": "A row." } } };
  it.each([
    ["string|null", "string | null"],
    ["(string|number)[]", "(string | number)[]"],
    ["map<Row[]>", "Record<string, Row[]>"],
    ["'a'|'b'", '"a" | "b"'],
    ["1", "1"],
    ["json", "unknown"],
  ])("writes %s as %s", (text, ts) => {
    const out = generateTypes({ ...manifest, types: { ...manifest.types, X: text } });
    expect(out).toContain(`export type X = ${ts};`);
  });

  it("writes a record with its optional keys and comment", () => {
    expect(generateTypes(manifest)).toContain("/** A row. */\nexport interface Row {\n  a: string;\n  b?: number | null;\n}");
  });

  it("writes a tuple with optional trailing elements", () => {
    const out = generateTypes({ tsReexports: {}, types: { W: ["string", "number[]?"] } });
    expect(out).toContain("export type W = [string, number[]?];");
  });

  it.each(["map<string", "string|", "Row]", "lowercase"])("refuses %s", (text) => {
    expect(() => parseType(text)).toThrow();
  });
});
