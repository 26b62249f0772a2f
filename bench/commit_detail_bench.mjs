// The commit detail and blame of the commit log, in Chromium over browser mode on a long
// history. Run by hand, never in CI:
//
//   cmake --preset release && (cd ui && npm run build) && cmake --build --preset release --target korvane
//   node bench/commit_detail_bench.mjs [--history DIR] [--runs N]
//
// The fixture is a local clone of an 80k-commit history (bench/make_fixtures.py --only history
// --scale 0.4; --history names it, default /tmp/h41-bench/history) with, on top of it:
//   - src/big.c, 5,000 lines, rewritten a few lines at a time by BLAME_COMMITS commits that
//     alternate with commits elsewhere, and
//   - a merge of a side branch that adds MERGE_FILES files: its detail lists them all.
// It is written once to /tmp/korvane-detail-bench and reused.
//
// Figures (medians of --runs), each judged against its target:
//   - commit detail of the merge: press on its log row → the file list painted (≤ 300 ms);
//   - blame_file of src/big.c at HEAD through the IPC layer against `git blame --porcelain`
//     (≤ 1.1×), and in the page: the answer's last byte → the first screen of blame rows
//     painted (≤ 200 ms).

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, ms, nextPaint, openRepoPage, startServer, timeFromClick } from "./ui_common.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const HISTORY = option("--history", "/tmp/h41-bench/history");
const RUNS = Number(option("--runs", "5"));
const ROOT = "/tmp/korvane-detail-bench";
const REPO = join(ROOT, "repo");
const BIG_FILE = "src/big.c";
const BIG_LINES = 5_000;
const BLAME_COMMITS = 1_200;
const MERGE_FILES = 1_000;
const STAMP = join(REPO, ".git", "korvane-detail-fixture");

const gitEnv = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: ROOT };
const git = (...a) => execFileSync("git", a, { cwd: REPO, env: gitEnv, encoding: "utf8", maxBuffer: 1 << 30 });

// ---- the fixture ------------------------------------------------------------------------------

function makeFixture() {
  if (existsSync(STAMP)) return;
  if (!existsSync(join(HISTORY, ".git"))) throw new Error(`no history at ${HISTORY}: bench/make_fixtures.py --only history --scale 0.4`);
  rmSync(ROOT, { recursive: true, force: true });
  mkdirSync(ROOT, { recursive: true });
  execFileSync("git", ["clone", "-q", "--no-checkout", HISTORY, REPO], { env: gitEnv });
  git("checkout", "-q", "-B", "main", "HEAD");
  git("config", "user.name", "Bench");
  git("config", "user.email", "bench@example.test");

  let seed = 0x5eed;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  let serial = 0;
  const newLine = () => `    value_${++serial} = combine(value_${random(serial)}, ${random(1000)});`;
  const lines = Array.from({ length: BIG_LINES }, newLine);

  const base = git("rev-parse", "HEAD").trim();
  let when = Math.floor(Date.parse("2025-01-01T00:00:00Z") / 1000);
  const chunks = [];
  const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  const commit = (ref, mark, message, from, merge, changes) => {
    when += 600;
    const who = `Bench Person <bench@example.test> ${when} +0000`;
    let s = `commit ${ref}\nmark :${mark}\nauthor ${who}\ncommitter ${who}\n${data(message)}`;
    if (from) s += `from ${from}\n`;
    if (merge) s += `merge ${merge}\n`;
    for (const [path, text] of changes) s += `M 100644 inline ${path}\n${data(text)}`;
    chunks.push(s);
  };
  let mark = 0;
  let previous = base;
  for (let n = 0; n < BLAME_COMMITS * 2; n++) {
    mark++;
    if (n % 2 === 0) {
      if (n > 0) for (let k = 0, m = 1 + random(5); k < m; k++) lines[random(lines.length)] = newLine();
      commit("refs/heads/main", mark, `Rework big.c (${n / 2 + 1})\n`, previous, null, [[BIG_FILE, lines.join("\n") + "\n"]]);
    } else {
      commit("refs/heads/main", mark, `Touch elsewhere (${n})\n`, previous, null, [[`src/other/f${random(200)}.c`, `int other_${n};\n`]]);
    }
    previous = `:${mark}`;
  }
  const side = [];
  for (let i = 0; i < MERGE_FILES; i++) side.push([`vendor/pkg${String(i % 40).padStart(2, "0")}/file${i}.c`, `int vendored_${i} = ${i};\n`]);
  mark++;
  commit("refs/heads/vendor", mark, "Vendor a thousand files\n", base, null, side);
  const sideMark = `:${mark}`;
  mark++;
  commit("refs/heads/main", mark, "Merge branch 'vendor'\n", previous, sideMark, side);
  execFileSync("git", ["fast-import", "--quiet"], { cwd: REPO, env: gitEnv, input: chunks.join(""), maxBuffer: 1 << 30 });
  git("reset", "-q", "--hard", "main");
  writeFileSync(STAMP, "1\n");
}

// ---- measuring ------------------------------------------------------------------------------

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

async function ipc(server, command, body) {
  const start = performance.now();
  const r = await fetch(`${server.origin}/ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Korvane-Token": server.token, Origin: server.origin },
    body: JSON.stringify(body),
  });
  const text = await r.text();
  const elapsed = performance.now() - start;
  const answer = JSON.parse(text);
  if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.error)}`);
  return { elapsed, value: answer.value };
}

function timeGit(...a) {
  const start = performance.now();
  const out = execFileSync("git", a, { cwd: REPO, env: gitEnv, maxBuffer: 1 << 30 });
  return { elapsed: performance.now() - start, out };
}

const verdict = (ok) => (ok ? "ok" : "OVER TARGET");

async function main() {
  const made = performance.now();
  makeFixture();
  const commits = git("rev-list", "--count", "HEAD").trim();
  const touching = git("rev-list", "--count", "HEAD", "--", BIG_FILE).trim();
  console.log(`fixture ${REPO}: ${commits} commits, ${touching} touch ${BIG_FILE} (ready in ${ms(performance.now() - made)})`);

  const head = git("rev-parse", "HEAD").trim();
  const lastBlame = git("log", "-1", "--format=%H", "main", "--first-parent", "--", BIG_FILE).trim();
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    // The answer of the core against git's own run, in turns.
    const gitTimes = [];
    const callTimes = [];
    let lines = 0;
    for (let i = 0; i < RUNS; i++) {
      gitTimes.push(timeGit("blame", "--porcelain", head, "--", BIG_FILE).elapsed);
      const call = await ipc(server, "blame_file", { repoPath: REPO, filePath: BIG_FILE, commit: head });
      callTimes.push(call.elapsed);
      lines = call.value.lines.length;
    }
    const blameRatio = median(callTimes) / median(gitTimes);
    console.log(
      `blame ${BIG_FILE} (${lines} lines): git blame --porcelain ${ms(median(gitTimes))}, blame_file ${ms(median(callTimes))}, ` +
        `ratio ${blameRatio.toFixed(2)} (target ≤ 1.1: ${verdict(blameRatio <= 1.1)})`,
    );
    const detailGit = median(Array.from({ length: RUNS }, () => timeGit("diff-tree", "-r", "-M", "-C", "--numstat", `${head}^`, head).elapsed));
    const detailCall = [];
    for (let i = 0; i < RUNS; i++) detailCall.push((await ipc(server, "get_commit_detail", { repoPath: REPO, hash: head })).elapsed);
    console.log(`get_commit_detail of the merge: ${ms(median(detailCall))} (git diff-tree --numstat alone ${ms(detailGit)})`);

    const { page, context } = await openRepoPage(browser, server, REPO);
    const row = (hash) => page.locator(`[role="listbox"][aria-label="Commits"] [data-hash="${hash}"]`);
    await row(head).waitFor({ timeout: 120_000 });
    await page.locator(`[data-hash="${head}"][aria-selected="true"]`).waitFor({ timeout: 120_000 });
    const sideRow = row(git("rev-parse", "HEAD~1").trim());

    // Press on the merge's row → its file list on screen, from a neighbour's detail each time.
    const paints = [];
    for (let i = 0; i < RUNS; i++) {
      await sideRow.click();
      await page.locator('[aria-label="Files changed"] [role="option"]').first().waitFor();
      await page.waitForFunction(
        (n) => document.querySelector('[aria-label="Files changed"]')?.parentElement?.previousElementSibling?.textContent !== `Files Changed${n}`,
        MERGE_FILES,
      );
      await nextPaint(page);
      paints.push(
        await timeFromClick(page, row(head), (n) => {
          const header = document.querySelector('[aria-label="Files changed"]')?.parentElement?.previousElementSibling;
          const rows = document.querySelectorAll('[aria-label="Files changed"] [role="option"]').length;
          return header?.textContent === `Files Changed${n}` && rows > 0 ? performance.now() : false;
        }, MERGE_FILES),
      );
    }
    const drawn = await page.locator('[aria-label="Files changed"] [role="option"]').count();
    const detailPaint = median(paints);
    console.log(
      `commit detail of the ${MERGE_FILES}-file merge: press → file list painted ${ms(detailPaint)} ` +
        `(runs ${paints.map((p) => p.toFixed(0)).join(", ")}; ${drawn} rows drawn) (target ≤ 300 ms: ${verdict(detailPaint <= 300)})`,
    );

    // The blame tab of the 5,000-line file: the answer's last byte → the first rows painted.
    await row(lastBlame).click();
    const fileRow = page.locator(`[aria-label="Files changed"] [data-path="${BIG_FILE}"]`);
    const draws = [];
    for (let i = 0; i < RUNS; i++) {
      await fileRow.click();
      await page.getByRole("tab", { name: "Diff", exact: true }).click();
      await page.evaluate(() => performance.clearResourceTimings());
      await page.getByRole("tab", { name: "Blame", exact: true }).click();
      const handle = await page.waitForFunction(
        () => {
          if (document.querySelectorAll('[role="table"] [role="row"]').length === 0) return false;
          const now = performance.now();
          const entry = performance.getEntriesByType("resource").find((e) => e.name.includes("/ipc/blame_file"));
          return entry ? { paint: now, answer: entry.responseEnd, asked: entry.startTime } : false;
        },
        null,
        { polling: "raf", timeout: 120_000 },
      );
      const t = await handle.jsonValue();
      draws.push({ draw: t.paint - t.answer, call: t.answer - t.asked });
    }
    const drawMedian = median(draws.map((d) => d.draw));
    console.log(
      `blame tab: answer in the page ${ms(median(draws.map((d) => d.call)))}, answer → first screen painted ${ms(drawMedian)} ` +
        `(target ≤ 200 ms: ${verdict(drawMedian <= 200)})`,
    );
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
