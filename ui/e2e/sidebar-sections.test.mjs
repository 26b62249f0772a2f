// The sidebar's tags, worktrees and submodules sections over real repositories: each change
// the user makes there is read back with the git CLI.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { test } from "node:test";
import { commitList, eventually, git, makeRepo, makeSharedRepos, openRepoPage, saveScreenshot, sidebar, startOwnServer, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const tagsOf = (dir) => git(dir, "tag", "-l").split("\n").filter(Boolean).sort();
const listItem = (page, list, name) => sidebar(page).getByRole("list", { name: list }).getByRole("listitem", { name, exact: true });

/** Opens a sidebar section by its header (sections start closed). */
async function openSection(page, label) {
  const header = sidebar(page).getByRole("button", { name: label, exact: true });
  if ((await header.getAttribute("aria-expanded")) !== "true") await header.click();
}

/** Right-clicks a row and picks a menu entry; the row may be redrawn by a reload meanwhile. */
async function menuOn(page, row, item) {
  for (let attempt = 1; ; attempt++) {
    await row.click({ button: "right" });
    try {
      await page.getByRole("menuitem", { name: item, exact: true }).click({ timeout: 5_000 });
      return;
    } catch (e) {
      if (attempt === 4) throw e;
      await page.keyboard.press("Escape");
    }
  }
}

test("sidebar sections: a tag is created, pushed, fetched and deleted from the tags section", async (t) => {
  const { origin, mine, theirs } = makeSharedRepos("tags", { "a.txt": "a\n" });
  // A colleague's tag that only the origin has.
  theirs.git("tag", "v0.9.0");
  theirs.git("push", "-q", "origin", "v0.9.0");
  const head = mine.git("rev-parse", "HEAD").trim();

  const { page, problems } = await openRepoPage(browser(), t, mine);
  await openSection(page, "Tags");
  await listItem(page, "Tags", "v0.9.0").getByLabel("Remote only — not fetched locally").waitFor();

  // Created from the log, then seen in the section as local only.
  const row = commitList(page).locator(`[data-hash="${head}"]`);
  await menuOn(page, row, "Tag this commit");
  const create = page.getByRole("dialog", { name: "Create Tag" });
  await create.getByLabel("Tag Name").fill("v1.0.0");
  await create.getByRole("button", { name: "Create Tag" }).click();
  const v1 = listItem(page, "Tags", "v1.0.0");
  await v1.getByLabel("Local only — not pushed to remote").waitFor();
  assert.deepEqual(tagsOf(mine.path), ["v1.0.0"]);
  await saveScreenshot(page, "sidebar-tags");

  await menuOn(page, v1, "Push Tag");
  await page.getByText("Tag v1.0.0 pushed").waitFor();
  await v1.getByLabel("Local only — not pushed to remote").waitFor({ state: "detached" });
  assert.deepEqual(tagsOf(origin), ["v0.9.0", "v1.0.0"]);

  await sidebar(page).getByRole("button", { name: "Fetch remote tags" }).click();
  await page.getByText("Remote tags synced to local").waitFor();
  await eventually(() => tagsOf(mine.path).includes("v0.9.0"), "the remote tag fetched");
  await listItem(page, "Tags", "v0.9.0").getByLabel("Remote only — not fetched locally").waitFor({ state: "detached" });

  // Every tag is on the origin now: pushing all has nothing to do.
  await sidebar(page).getByRole("button", { name: "Push all local tags to remote" }).click();
  await page.getByText("No local-only tags to push").waitFor();

  await menuOn(page, v1, "Delete Tag");
  const confirm = page.getByRole("dialog", { name: "Delete Tag" });
  await confirm.getByText('Are you sure you want to delete tag "v1.0.0"?').waitFor();
  await confirm.getByText("Note: The tag will be re-created locally on the next fetch since it still exists on the remote.").waitFor();
  await confirm.getByLabel("Also delete from remote").check();
  await saveScreenshot(page, "sidebar-tag-delete");
  await confirm.getByRole("button", { name: "Delete Tag" }).click();
  await page.getByText("v1.0.0 deleted locally and from remote").waitFor();
  await v1.waitFor({ state: "detached" });
  assert.deepEqual(tagsOf(mine.path), ["v0.9.0"]);
  assert.deepEqual(tagsOf(origin), ["v0.9.0"]);
  assert.deepEqual(problems, []);
});

test("sidebar sections: a worktree is added with its directory filled in, then removed", async (t) => {
  const repo = makeRepo("wtrepo", { files: { "a.txt": "a\n" } });
  const worktrees = () =>
    repo
      .git("worktree", "list", "--porcelain")
      .split("\n")
      .filter((l) => l.startsWith("worktree "))
      .map((l) => l.slice(9));

  const { page, problems } = await openRepoPage(browser(), t, repo);
  await openSection(page, "Worktrees");
  // One worktree: the header alone.
  assert.equal(await sidebar(page).getByRole("list", { name: "Worktrees" }).count(), 0);

  await sidebar(page).getByRole("button", { name: "Add worktree" }).click();
  const dialog = page.getByRole("dialog", { name: "Add Worktree" });
  await dialog.getByLabel("New branch name").fill("feature/side");
  const expected = `../${repo.name}-worktrees/wt-feature-side`;
  assert.equal(await dialog.getByLabel("Directory").inputValue(), expected);
  await dialog.getByText("Directory will be created").waitFor();
  const absolute = `${repo.path.slice(0, repo.path.lastIndexOf("/"))}/${repo.name}-worktrees/wt-feature-side`;
  await dialog.getByText(absolute, { exact: true }).waitFor();
  await saveScreenshot(page, "sidebar-worktree-add");
  await dialog.getByRole("button", { name: "Add Worktree" }).click();
  await dialog.waitFor({ state: "hidden" });

  await eventually(() => worktrees().includes(absolute), "the worktree added");
  assert.equal(repo.git("-C", absolute, "branch", "--show-current").trim(), "feature/side");
  const row = listItem(page, "Worktrees", "feature/side");
  await row.waitFor();
  await listItem(page, "Worktrees", "main").getByText("main", { exact: true }).nth(1).waitFor();
  await saveScreenshot(page, "sidebar-worktrees");

  // The directory now exists: the same name cannot be added twice.
  await sidebar(page).getByRole("button", { name: "Add worktree" }).click();
  await dialog.getByLabel("New branch name").fill("feature/side");
  await dialog.getByText("Directory already exists — choose a different path").waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Add Worktree" }).isDisabled(), true);
  await dialog.getByRole("button", { name: "Cancel" }).click();

  await menuOn(page, row, "Remove Worktree");
  const confirm = page.getByRole("dialog", { name: "Remove Worktree" });
  await confirm.getByText(absolute, { exact: true }).waitFor();
  await confirm.getByRole("button", { name: "Remove" }).click();
  await eventually(() => worktrees().length === 1 && !existsSync(absolute), "the worktree removed");
  await sidebar(page).getByRole("list", { name: "Worktrees" }).waitFor({ state: "detached" });
  assert.deepEqual(problems, []);
});

test("sidebar sections: a submodule is added from a local bare repository, then removed", async (t) => {
  // Git lets submodules clone over the file transport only when configured to.
  const own = await startOwnServer("submodules", {
    GIT_CONFIG_COUNT: "1",
    GIT_CONFIG_KEY_0: "protocol.file.allow",
    GIT_CONFIG_VALUE_0: "always",
  });
  t.after(() => own.stop());
  const lib = makeRepo("sublib", { files: { "lib.txt": "lib\n" } });
  const bare = `${lib.path}.git`;
  git(lib.path, "clone", "-q", "--bare", lib.path, bare);
  const repo = makeRepo("super", { files: { "a.txt": "a\n" } });
  const path = `libs/${lib.name}`;

  const { page, problems } = await openRepoPage(browser(), t, repo, { address: own.pageAddress });
  await openSection(page, "Submodules");
  await sidebar(page).getByRole("button", { name: "Add submodule" }).click();
  const dialog = page.getByRole("dialog", { name: "Add Submodule" });
  await dialog.getByLabel("Repository URL").fill(bare);
  // The scan of the URL fills the path and offers the remote's branches.
  await dialog.getByRole("option", { name: "None (pin to current commit)" }).waitFor({ state: "attached" });
  assert.equal(await dialog.getByLabel("Path").inputValue(), path);
  await dialog.getByLabel("Branch / tag").selectOption("main");
  await saveScreenshot(page, "sidebar-submodule-add");
  await dialog.getByRole("button", { name: "Add Submodule" }).click();
  await dialog.waitFor({ state: "hidden" });

  await eventually(() => repo.git("submodule", "status").includes(path), "the submodule added");
  assert.equal(repo.git("config", "--file", ".gitmodules", `submodule.${path}.branch`).trim(), "main");
  const row = listItem(page, "Submodules", path);
  await row.getByText("main", { exact: true }).waitFor();
  await saveScreenshot(page, "sidebar-submodules");

  await menuOn(page, row, "Remove");
  const confirm = page.getByRole("dialog", { name: "Remove Submodule" });
  await confirm.getByText(path, { exact: true }).waitFor();
  await confirm.getByRole("button", { name: "Remove" }).click();
  await row.waitFor({ state: "detached" });
  await eventually(() => repo.git("submodule", "status").trim() === "" && !existsSync(`${repo.path}/${path}`), "the submodule removed");
  assert.deepEqual(problems, []);
});

test("sidebar sections: a stash is renamed in its place, then applied and dropped", async (t) => {
  const repo = makeRepo("stashrepo", { files: { "a.txt": "a\n" } });
  repo.write("a.txt", "first\n");
  repo.git("stash", "push", "-q", "-m", "older work");
  repo.write("a.txt", "second\n");
  repo.git("stash", "push", "-q", "-m", "newer work");
  const stashes = () => repo.git("stash", "list", "--format=%gs").split("\n").filter(Boolean);

  const { page, problems } = await openRepoPage(browser(), t, repo);
  await openSection(page, "Stashes");
  const older = listItem(page, "Stashes", "stash 1: On main: older work");
  await menuOn(page, older, "Rename stash…");
  const rename = page.getByRole("dialog", { name: "Rename stash" });
  await rename.getByText("Git has no native rename — korvane rewrites the stash stack to preserve the order.").waitFor();
  await rename.getByLabel("New message").fill("older work, renamed");
  await rename.getByRole("button", { name: "Rename" }).click();
  await rename.waitFor({ state: "hidden" });
  await eventually(() => stashes()[1] === "older work, renamed", "the stash renamed");
  assert.equal(stashes()[0], "On main: newer work");
  await listItem(page, "Stashes", "stash 1: older work, renamed").waitFor();
  await saveScreenshot(page, "sidebar-stashes");

  await menuOn(page, listItem(page, "Stashes", "stash 1: older work, renamed"), "Apply stash");
  const apply = page.getByRole("dialog", { name: "Apply Stash" });
  await apply.getByLabel("Delete stash after applying").waitFor();
  await apply.getByRole("button", { name: "Apply" }).click();
  await eventually(() => stashes().length === 1 && repo.read("a.txt") === "first\n", "the stash applied and dropped");
  assert.deepEqual(stashes(), ["On main: newer work"]);
  assert.deepEqual(problems, []);
});
