// The insights over a history whose dates pull the other way: a commit written years ago and
// rebased last week, tags before and inside the year, and a commit and a tag dated in the
// future by a wrong clock. The year counts only what landed in it; the charts read in both
// themes.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { eventuallyText, makeRepo, menuItem, openRepoPage, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();
const DAY = 86_400;

function skewedHistory(repo) {
  const now = Math.floor(Date.now() / 1000);
  const lines = [];
  let mark = 0;
  const commit = (authored, landed, who = "Erin Example <erin@example.test>") => {
    mark += 1;
    const message = `Change ${mark}`;
    lines.push("commit refs/heads/main", `mark :${mark}`, `author ${who} ${authored} +0000`);
    lines.push(`committer Erin Example <erin@example.test> ${landed} +0000`);
    lines.push(`data ${message.length}`, message);
    if (mark > 1) lines.push(`from :${mark - 1}`);
    lines.push("M 644 inline notes.txt", `data ${String(mark).length}`, String(mark), "");
    return mark;
  };
  const tag = (name, target, created) => {
    lines.push(`tag ${name}`, `from :${target}`, `tagger Erin Example <erin@example.test> ${created} +0000`, "data 1", "t");
  };
  const old = commit(now - 500 * DAY, now - 500 * DAY);
  tag("v0.9", old, now - 450 * DAY);
  for (let d = 360; d >= 0; d -= 5) {
    const last = commit(now - d * DAY - 3600, now - d * DAY - 3600, d % 3 ? "Erin Example <erin@example.test>" : "Sam Sample <sam@example.test>");
    if (d === 200) tag("v1.0", last, now - 199 * DAY);
  }
  // Written on 1 March 2021, landed ten days ago.
  const rebased = commit(1614585600, now - 10 * DAY);
  lines.push("reset refs/tags/v1.1", `from :${rebased}`, "");
  const skewed = commit(now + 2 * DAY, now + 2 * DAY);
  tag("v9-skewed", skewed, now + 2 * DAY);
  execFileSync("git", ["fast-import", "--quiet"], { cwd: repo.path, input: `${lines.join("\n")}\n` });
  repo.git("reset", "-q", "--hard", "main");
}

test("dash-window: a year counts the commits and tags that landed in it, in light and dark", async (t) => {
  const repo = makeRepo("dash-window");
  skewedHistory(repo);

  const { page, problems } = await openRepoPage(browser(), t, repo, { width: 1600, height: 1000 });
  await page.evaluate(() => {
    document.documentElement.classList.remove("dark");
    document.documentElement.style.colorScheme = "light";
  });
  await menuItem(page, "view-dashboard");

  const insights = page.getByRole("complementary", { name: "Insights" });
  await insights.getByText("commits", { exact: true }).waitFor();
  await insights.getByRole("button", { name: "90 days" }).click();
  await page.getByRole("menuitem", { name: "1 year" }).click();
  const figure = (label) => insights.getByText(label, { exact: true }).locator("xpath=..").locator("div").first();
  // 73 commits every fifth day and the rebased one; not the one from 500 days ago, nor tomorrow's.
  await eventuallyText(figure("commits"), "74");
  assert.equal(await figure("releases").textContent(), "2");
  await insights.getByRole("button", { name: "Expand insights" }).click();
  await insights.getByRole("region", { name: "Release Frequency" }).getByText("2 releases in the last 365 days").waitFor();
  await insights.getByRole("region", { name: "Weekly Activity" }).getByText("By commit date, weeks from Sunday").waitFor();
  // The calendar runs from the year's first commit to today: nothing from 2021, nothing after today.
  const calendar = insights.getByRole("region", { name: "Activity" });
  await calendar.locator(".calendar-day").first().waitFor();
  assert.equal(await calendar.locator(".calendar-day").count(), 361);
  await page.waitForFunction(() => {
    const card = document.querySelector('section[aria-label="Activity"]');
    const chart = card?.querySelector(".chart-surface");
    return !!chart && chart.getBoundingClientRect().width > card.getBoundingClientRect().width * 0.8;
  });

  // The last week is labelled by its Sunday: on or before today (the last commit is an hour old).
  const weekly = insights.getByRole("region", { name: "Weekly Activity" });
  const plot = await weekly.locator(".chart-surface rect[fill='transparent']").boundingBox();
  await page.mouse.move(plot.x + plot.width - 1, plot.y + plot.height / 2);
  const tip = weekly.locator(".visx-tooltip");
  await tip.waitFor();
  const label = (await tip.innerText()).split("\n")[0].replace("Week of ", "");
  const today = new Date(Date.now() - 3_600_000);
  const sunday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - today.getDay());
  assert.equal(label, new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" }).format(sunday));
  await page.mouse.move(5, 5);
  await tip.waitFor({ state: "detached" });

  // The cards and their text follow the theme.
  const colours = () =>
    page.evaluate(() => {
      const card = document.querySelector('section[aria-label="Day of Week"]');
      const tick = card.querySelector(".visx-axis-left text");
      return { card: getComputedStyle(card).backgroundColor, tick: getComputedStyle(tick).fill };
    });
  const light = await colours();
  assert.equal(light.card, "rgb(255, 255, 255)");
  await saveScreenshot(page, "dash-window-light");

  // As the app switches theme: the class and the colour scheme; the picture waits for the
  // colour transitions to end.
  await page.evaluate(async () => {
    document.documentElement.classList.add("dark");
    document.documentElement.style.colorScheme = "dark";
    await new Promise((r) => requestAnimationFrame(r));
    await Promise.all(document.getAnimations().map((a) => a.finished));
  });
  const dark = await colours();
  assert.notEqual(dark.card, light.card);
  assert.notEqual(dark.tick, light.tick);
  await saveScreenshot(page, "dash-window-dark");
  assert.deepEqual(problems, []);
});
