// The dashboard over a repository with a year of history: the card reads the repository's
// state, the insights count the commits of the chosen range, and the charts are drawn.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { eventuallyText, makeRepo, menuItem, openRepoPage, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();
const DAY = 86_400_000;

/**
 * One commit every third day over the last year (two authors, spread over the hours of the
 * day) and two release tags, written with fast-import so the dates are the commits' own.
 */
function yearOfHistory(repo) {
  const now = Date.now();
  const lines = [];
  const offsets = [];
  for (let d = 361; d >= 1; d -= 3) offsets.push(d);
  offsets.forEach((d, i) => {
    const when = new Date(now - d * DAY);
    when.setUTCHours(7 + (d % 13), 15, 0, 0);
    const epoch = Math.floor(when.getTime() / 1000);
    const who = i % 3 === 0 ? "Sam Sample <sam@example.test>" : "Erin Example <erin@example.test>";
    const message = `Change ${i + 1}\n`;
    const content = `revision ${i + 1}\n`;
    lines.push("commit refs/heads/main", `mark :${i + 1}`, `author ${who} ${epoch} +0000`, `committer ${who} ${epoch} +0000`);
    lines.push(`data ${Buffer.byteLength(message)}`, message.trimEnd());
    if (i > 0) lines.push(`from :${i}`);
    lines.push("M 644 inline notes.txt", `data ${Buffer.byteLength(content)}`, content.trimEnd(), "");
  });
  const markAt = (days) => offsets.indexOf(days) + 1;
  lines.push("reset refs/tags/v1.0.0", `from :${markAt(199)}`, "");
  lines.push("reset refs/tags/v1.1.0", `from :${markAt(58)}`, "");
  execFileSync("git", ["fast-import", "--quiet"], { cwd: repo.path, input: `${lines.join("\n")}\n` });
  repo.git("reset", "-q", "--hard", "main");
  return {
    total: offsets.length,
    lastNinety: offsets.filter((d) => d < 90).length,
  };
}

test("dashboard: the dashboard shows a year of history in figures and charts", async (t) => {
  const repo = makeRepo("dash-year");
  const { total, lastNinety } = yearOfHistory(repo);
  repo.write("notes.txt", "edited, not committed\n");

  const { page, problems } = await openRepoPage(browser(), t, repo, { width: 1600, height: 1000 });
  await menuItem(page, "view-dashboard");

  const card = page.getByRole("button", { name: repo.name, exact: true });
  await card.getByText("main", { exact: true }).waitFor();
  await card.getByText("1 Unstaged").waitFor();
  await card.getByText(`Change ${total}`).waitFor();

  const insights = page.getByRole("complementary", { name: "Insights" });
  await insights.getByText("commits", { exact: true }).waitFor();
  const figure = (label) => insights.getByText(label, { exact: true }).locator("xpath=..").locator("div").first();
  assert.equal(await figure("commits").textContent(), String(lastNinety));
  for (const title of ["Top Contributors", "Weekly Activity", "Commits by Hour", "Day of Week", "Lines Changed"]) {
    await insights.getByRole("region", { name: title }).locator(".chart-surface").first().waitFor();
  }
  // A single repository offers no repository filter and no per-repository chart.
  assert.equal(await insights.getByRole("button", { name: "All repos" }).count(), 0);
  assert.equal(await insights.getByRole("region", { name: "Commits by Repo" }).count(), 0);
  await saveScreenshot(page, "dash-overview");

  await insights.getByRole("button", { name: "90 days" }).click();
  await page.getByRole("menuitem", { name: "1 year" }).click();
  await eventuallyText(figure("commits"), String(total));
  assert.equal(await figure("releases").textContent(), "2");
  await insights.getByRole("button", { name: "Expand insights" }).click();
  await insights.getByRole("region", { name: "Release Frequency" }).getByText("2 releases in the last").waitFor();
  // A year drawn day by day: one square per calendar day from the first commit to the last.
  const calendar = insights.getByRole("region", { name: "Activity" });
  await calendar.locator(".calendar-day").first().waitFor();
  assert.equal(await calendar.locator(".calendar-day").count(), 361);
  // The charts follow the wider panel one after another: the picture waits for the last.
  await page.waitForFunction(() => {
    const card = document.querySelector('section[aria-label="Activity"]');
    const chart = card?.querySelector(".chart-surface");
    return !!chart && chart.getBoundingClientRect().width > card.getBoundingClientRect().width * 0.8;
  });
  await saveScreenshot(page, "dash-expanded");

  // Pointing at Monday's bar names the day and its count; moving off the chart hides it.
  const weekdays = insights.getByRole("region", { name: "Day of Week" });
  const monday = await weekdays.locator("rect.visx-bar").nth(1).boundingBox();
  await page.mouse.move(monday.x + monday.width / 2, monday.y + monday.height / 2);
  const tip = weekdays.locator(".visx-tooltip");
  await tip.waitFor();
  assert.match(await tip.innerText(), /^Mon\n+\d+ commits$/);
  await saveScreenshot(page, "dash-tooltip");
  await page.mouse.move(5, 5);
  await tip.waitFor({ state: "detached" });

  // The large form of the grouped bars names its two series and its axis.
  await insights.getByRole("region", { name: "Lines Changed" }).getByRole("button", { name: "Lines Changed" }).click();
  const lines = page.getByRole("dialog", { name: "Lines Changed by Author" });
  await lines.locator(".chart-surface").waitFor();
  for (const text of ["Added", "Deleted", "Lines", "Erin Example", "Sam Sample"]) await lines.getByText(text, { exact: true }).waitFor();
  // The picture waits for the dialog and its backdrop to finish fading in.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished),
    ),
  );
  await saveScreenshot(page, "dash-lines-dialog");
  await page.keyboard.press("Escape");
  await lines.waitFor({ state: "detached" });

  // The calendar's description holds in either theme: a busier day has the stronger colour.
  await calendar.getByRole("button", { name: "Activity", exact: true }).click();
  const days = page.getByRole("dialog", { name: "Activity Calendar" });
  await days.getByText("Stronger colour means more commits on that day.", { exact: false }).waitFor();
  await days.locator(".calendar-day").first().waitFor();
  await page.evaluate(() => {
    document.documentElement.classList.add("dark");
    return Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished),
    );
  });
  await saveScreenshot(page, "dash-calendar-dialog-dark");
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
  await page.keyboard.press("Escape");
  await days.waitFor({ state: "detached" });

  await page.getByRole("tab", { name: "Repositories" }).click();
  const list = page.getByRole("list", { name: "Repositories" });
  await list.getByText(repo.path, { exact: true }).waitFor();
  await list.getByText("Just now").waitFor();
  await page.getByText("1 repo", { exact: true }).waitFor();
  await saveScreenshot(page, "dash-repositories");
  assert.deepEqual(problems, []);
});
