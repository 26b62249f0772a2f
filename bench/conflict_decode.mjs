// The page's share of opening a conflicted file: JSON.parse of the answer of
// prepare_conflict_file and the rebuild of the editor's shape from it by
// ui/src/views/merge/model/load.ts, in Node. Run by bench/prepare_conflict_bench.py:
//
//   node bench/conflict_decode.mjs answer.json [runs]
//
// load.ts is turned into JavaScript with the UI's TypeScript; its one call to the core is
// left out, the decoder needs none.

import { readFileSync, mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const ts = createRequire(join(root, "ui/package.json"))("typescript");
const source = readFileSync(join(root, "ui/src/views/merge/model/load.ts"), "utf8");
const js = ts
  .transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } })
  .outputText.replace(/^import \{ prepareConflictFile \} from "@\/data\/mergeEditor";$/m, "const prepareConflictFile = null;");
const dir = mkdtempSync(join(tmpdir(), "korvane-decode-"));
const module = join(dir, "load.mjs");
writeFileSync(module, js);
const { decodePreparedFile } = await import(pathToFileURL(module).href);
rmSync(dir, { recursive: true });

const [file, runsText = "5"] = process.argv.slice(2);
const text = readFileSync(file, "utf8");
const parse = [];
const decode = [];
const cpu = [];
let regions = 0;
for (let i = 0; i < Number(runsText); i++) {
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  const wire = JSON.parse(text).value;
  const t1 = performance.now();
  const shape = decodePreparedFile(wire);
  const t2 = performance.now();
  const used = process.cpuUsage(c0);
  cpu.push((used.user + used.system) / 1000);
  parse.push(t1 - t0);
  decode.push(t2 - t1);
  regions = shape.parseResult.regions.length;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const show = (xs) => `best ${Math.min(...xs).toFixed(1)} ms, median ${median(xs).toFixed(1)} ms`;
console.log(`page side (Node): JSON.parse ${show(parse)}; rebuild of ${regions} regions ${show(decode)}; CPU time of both ${show(cpu)}`);
