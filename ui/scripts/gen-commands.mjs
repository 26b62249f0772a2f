// Writes src/lib/commands.gen.ts and src/lib/types.ts from src/lib/commands/*.json, the one
// description of every command the core registers: its arguments and the exact shape of its
// answer. The core's own tests read the same files: command_manifest_test holds the commands
// and argument keys against the registry, command_schema_test holds real answers against the
// value types. So a renamed command, key, field or error code fails a build instead of a user.
//
//   node scripts/gen-commands.mjs          write the files
//   node scripts/gen-commands.mjs --check  exit 1 when a file is not current
//
// The manifest, split by domain (commands/<domain>.json mirrors app/commands/<domain>/):
//   errors.json   {"errorCodes": [...]} in the core's order
//   <any>.json    {"types": {Name: type}, "commands": {name: {args, value, doc?}}}
// A type is one of
//   "expr"        string|number|boolean|null|json, a type Name, 'literal', 1 (a number literal),
//                 T[], A|B, map<T> (an object of any keys), parentheses; json is a deliberately
//                 free value
//   {key: type}   a record: exactly these keys; "key?" may be missing; "//" is its comment
//   [type, ...]   a tuple; an element "T?" may be missing at the end
// An argument's type is a type expression as well, ending in "?" when the key is optional;
// "args": null takes no argument object.

import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const manifestDir = join(root, "src/lib/commands");
const commandsOut = join(root, "src/lib/commands.gen.ts");
const typesOut = join(root, "src/lib/types.ts");

const PRIMITIVES = { string: "string", number: "number", boolean: "boolean", null: "null", json: "unknown" };

/** Reads every file of the manifest directory into one manifest: error codes, types, commands. */
export function readManifest(dir = manifestDir) {
  const files = {};
  for (const name of readdirSync(dir).filter((f) => f.endsWith(".json")).sort()) {
    files[name] = JSON.parse(readFileSync(join(dir, name), "utf8"));
  }
  return mergeManifest(files);
}

/** One manifest from the parsed files (by file name); a name given twice is an error. */
export function mergeManifest(files) {
  const manifest = { errorCodes: [], tsReexports: {}, types: {}, commands: {} };
  for (const [file, doc] of Object.entries(files)) {
    if (doc.errorCodes) manifest.errorCodes.push(...doc.errorCodes);
    Object.assign(manifest.tsReexports, doc.tsReexports ?? {});
    for (const kind of ["types", "commands"]) {
      for (const [name, entry] of Object.entries(doc[kind] ?? {})) {
        if (name in manifest[kind]) throw new Error(`${file}: ${name} is described twice`);
        manifest[kind][name] = entry;
      }
    }
  }
  return manifest;
}

// ---- the type language ----------------------------------------------------------------

function tokenize(text) {
  const tokens = [];
  const re = /\s*(map<|'[^']*'|-?\d+(?:\.\d+)?|[A-Za-z_][A-Za-z0-9_]*|\[\]|[|()>])/y;
  let at = 0;
  while (at < text.length) {
    re.lastIndex = at;
    const m = re.exec(text);
    if (!m) {
      if (/^\s*$/.test(text.slice(at))) break;
      throw new Error(`cannot read type "${text}" at ${at}`);
    }
    tokens.push(m[1]);
    at = re.lastIndex;
  }
  return tokens;
}

/** Parses a type expression into {kind: "prim"|"name"|"lit"|"array"|"union"|"map", ...}. */
export function parseType(text) {
  const tokens = tokenize(text);
  let i = 0;
  const union = () => {
    const options = [postfix()];
    while (tokens[i] === "|") {
      i++;
      options.push(postfix());
    }
    return options.length === 1 ? options[0] : { kind: "union", options };
  };
  const postfix = () => {
    let t = primary();
    while (tokens[i] === "[]") {
      i++;
      t = { kind: "array", of: t };
    }
    return t;
  };
  const primary = () => {
    const tok = tokens[i++];
    if (tok === undefined) throw new Error(`type "${text}" ends early`);
    if (tok === "(") {
      const t = union();
      if (tokens[i++] !== ")") throw new Error(`type "${text}": ")" expected`);
      return t;
    }
    if (tok === "map<") {
      const t = union();
      if (tokens[i++] !== ">") throw new Error(`type "${text}": ">" expected`);
      return { kind: "map", of: t };
    }
    if (tok.startsWith("'")) return { kind: "lit", value: tok.slice(1, -1) };
    if (/^-?\d/.test(tok)) return { kind: "lit", value: Number(tok) };
    if (tok in PRIMITIVES) return { kind: "prim", name: tok };
    if (/^[A-Z]/.test(tok)) return { kind: "name", name: tok };
    throw new Error(`type "${text}": unknown word ${tok}`);
  };
  const t = union();
  if (i !== tokens.length) throw new Error(`type "${text}": unexpected ${tokens[i]}`);
  return t;
}

function tsOf(node, qualify, types) {
  switch (node.kind) {
    case "prim":
      return PRIMITIVES[node.name];
    case "lit":
      return JSON.stringify(node.value);
    case "name":
      if (!(node.name in types)) throw new Error(`unknown type ${node.name}`);
      return qualify + node.name;
    case "array": {
      const inner = tsOf(node.of, qualify, types);
      return node.of.kind === "union" ? `(${inner})[]` : `${inner}[]`;
    }
    case "map":
      return `Record<string, ${tsOf(node.of, qualify, types)}>`;
    case "union":
      return node.options.map((o) => tsOf(o, qualify, types)).join(" | ");
  }
  throw new Error(`unknown node ${node.kind}`);
}

function tsExpr(text, qualify, types) {
  return tsOf(parseType(text), qualify, types);
}

const doc = (text, indent = "") => (text ? [`${indent}/** ${text} */`] : []);

function tsRecord(record, types, indent) {
  const lines = [];
  for (const [rawKey, type] of Object.entries(record)) {
    if (rawKey === "//") continue;
    const optional = rawKey.endsWith("?");
    const key = optional ? rawKey.slice(0, -1) : rawKey;
    const name = /^[A-Za-z_$][A-Za-z0-9_$]*$/.test(key) ? key : JSON.stringify(key);
    lines.push(`${indent}  ${name}${optional ? "?" : ""}: ${tsType(type, types, `${indent}  `)};`);
  }
  return `{\n${lines.join("\n")}\n${indent}}`;
}

function tsType(type, types, indent = "") {
  if (typeof type === "string") return tsExpr(type, "", types);
  if (Array.isArray(type)) {
    const items = type.map((t) => {
      const optional = typeof t === "string" && t.endsWith("?");
      return optional ? `${tsExpr(t.slice(0, -1), "", types)}?` : tsType(t, types, indent);
    });
    return `[${items.join(", ")}]`;
  }
  if (type && typeof type === "object") return tsRecord(type, types, indent);
  throw new Error(`cannot read type ${JSON.stringify(type)}`);
}

// ---- the two generated files ------------------------------------------------------------

export function generateTypes(manifest) {
  const lines = [
    "// Generated by scripts/gen-commands.mjs from commands/*.json. Do not edit.",
    "// The records the core's commands answer with, exactly as the wire carries them.",
    "",
  ];
  for (const [from, names] of Object.entries(manifest.tsReexports)) {
    lines.push(`export type { ${names.join(", ")} } from ${JSON.stringify(from)};`, "");
  }
  for (const [name, type] of Object.entries(manifest.types)) {
    if (type && typeof type === "object" && !Array.isArray(type)) {
      lines.push(...doc(type["//"]));
      lines.push(`export interface ${name} ${tsRecord(type, manifest.types, "")}`, "");
    } else {
      lines.push(`export type ${name} = ${tsType(type, manifest.types)};`, "");
    }
  }
  return lines.join("\n");
}

export function generate(manifest) {
  const lines = [
    "// Generated by scripts/gen-commands.mjs from commands/*.json. Do not edit.",
    "",
    'import type * as T from "./types";',
    "",
    "/** Error codes of the command layer, in the core's order. */",
    `export const ERROR_CODES = [${manifest.errorCodes.map((c) => JSON.stringify(c)).join(", ")}] as const;`,
    "export type ErrorCode = (typeof ERROR_CODES)[number];",
    "",
    "/** The core's commands: argument object and value. `args: void` takes no argument object. */",
    "export interface Commands {",
  ];
  const pending = [];
  const types = manifest.types ?? {};
  for (const [name, spec] of Object.entries(manifest.commands)) {
    let args = "void";
    if (spec.args !== null) {
      const fields = Object.entries(spec.args).map(([key, type]) => {
        const optional = type.endsWith("?");
        let ts;
        try {
          ts = tsExpr(optional ? type.slice(0, -1) : type, "T.", types);
        } catch (e) {
          throw new Error(`${name}.${key}: ${e.message}`, { cause: e });
        }
        return `${key}${optional ? "?" : ""}: ${ts}${optional ? " | null" : ""}`;
      });
      args = `{ ${fields.join("; ")} }`;
    }
    if (spec.pending) pending.push(name);
    let value;
    try {
      value = tsExpr(spec.value, "T.", types);
    } catch (e) {
      throw new Error(`${name}: ${e.message}`, { cause: e });
    }
    lines.push(...doc(spec.doc, "  "));
    lines.push(`  ${name}: { args: ${args}; value: ${value} };`);
  }
  lines.push("}", "");
  lines.push("/** Commands of later work that the core does not answer yet (\"Command … not found\"). */");
  lines.push(`export const PENDING_COMMANDS: ReadonlySet<string> = new Set([${pending.map((p) => JSON.stringify(p)).join(", ")}]);`);
  lines.push("");
  return lines.join("\n");
}

function main() {
  const manifest = readManifest();
  const outputs = [
    [commandsOut, generate(manifest)],
    [typesOut, generateTypes(manifest)],
  ];
  if (process.argv.includes("--check")) {
    let stale = false;
    for (const [path, text] of outputs) {
      let current = "";
      try {
        current = readFileSync(path, "utf8");
      } catch {
        // Missing counts as stale.
      }
      if (current !== text) {
        console.error(`${path.slice(root.length + 1)} is stale: run node scripts/gen-commands.mjs`);
        stale = true;
      }
    }
    if (stale) process.exit(1);
    return;
  }
  for (const [path, text] of outputs) writeFileSync(path, text);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
