import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain ES module of the build scripts, without types
import { generate } from "../../scripts/gen-commands.mjs";
import generated from "./commands.gen.ts?raw";
import manifest from "./commands.json";

describe("the generated command map", () => {
  it("is current with commands.json", () => {
    expect(generated).toBe(generate(manifest));
  });

  it("refuses an argument type it does not know, instead of typing it loosely", () => {
    expect(() =>
      generate({ errorCodes: [], commands: { x: { args: { a: "strnig" }, value: "null" } } }),
    ).toThrow(/x\.a: unknown argument type strnig/);
  });
});
