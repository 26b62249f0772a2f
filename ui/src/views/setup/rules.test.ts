import { describe, expect, it } from "vitest";
import {
  applyProgress,
  barPercent,
  cloneArgs,
  cloneDestinationStatus,
  cloneUrlProblem,
  DEFAULT_ADVANCED,
  initArgs,
  initFolderMessage,
  joinDestination,
  phaseLabel,
  progressCount,
  pushedAge,
  repoNameProblem,
  githubCloneAddress,
  type CloneProgress,
  type LocalRepoForm,
} from "./rules";

describe("cloneUrlProblem", () => {
  // Every transport the clone itself accepts passes; what it refuses (or what would turn the
  // text into an option or a program) is stopped before any call.
  it.each([
    ["https://github.com/owner/repo.git", null],
    ["http://127.0.0.1:8080/project.git", null],
    ["ssh://git@example.com:2222/team/project.git", null],
    ["git://example.com/project.git", null],
    ["file:///srv/git/project.git", null],
    // a repository on this machine, as git clone takes it; folder names may hold blanks
    ["/srv/git/project.git", null],
    ["/home/erin/My Projects/tool", null],
    ["git@github.com:owner/repo.git", null],
    ["example.com:team/project", null],
    ["  https://github.com/owner/repo  ", null],
    ["", null],
  ])("accepts %j", (url, problem) => {
    expect(cloneUrlProblem(url)).toBe(problem);
  });

  it.each([
    ["--upload-pack=touch /tmp/x", /must not begin with "-"/],
    ["-oProxyCommand=x", /must not begin with "-"/],
    ["ext::sh -c touch% /tmp/x", /spaces|remote helpers/],
    ["ext::sh", /remote helpers/],
    ["fd::3", /remote helpers/],
    ["~/code/tool", /full path, beginning with \//],
    ["https://github.com/own er/repo", /spaces/],
    ["project", /use https:\/\//],
    ["https://", /use https:\/\//],
    ["ftp://example.com/repo.git", /use https:\/\//],
  ])("refuses %j", (url, problem) => {
    expect(cloneUrlProblem(url)).toMatch(problem);
  });
});

describe("destinations", () => {
  it("joins the parent and the folder with one slash", () => {
    expect(joinDestination("/home/erin/code/", "project")).toBe("/home/erin/code/project");
    expect(joinDestination("/home/erin/code", " project ")).toBe("/home/erin/code/project");
  });

  it.each([
    ["ok", { kind: "valid" }],
    ["non_empty", { kind: "problem", message: "Directory already exists and is not empty" }],
    ["file_exists", { kind: "problem", message: "A file already exists at this path" }],
    ["parent_not_found", { kind: "problem", message: "Parent directory does not exist" }],
    ["parent_not_writable", { kind: "problem", message: "Parent directory is not writable" }],
    ["something_new", { kind: "problem", message: "Invalid destination" }],
  ])("reads the clone destination answer %j", (answer, status) => {
    expect(cloneDestinationStatus(answer)).toEqual(status);
  });

  it.each([
    ["ok", null],
    ["not_found", "Directory does not exist"],
    ["not_directory", "Path is not a directory"],
    ["already_git_repo", "Already a git repository"],
    ["not_writable", "Directory is not writable"],
    ["odd", "Invalid path"],
  ])("reads the existing-folder answer %j", (answer, message) => {
    expect(initFolderMessage(answer)).toBe(message);
  });
});

describe("clone progress", () => {
  const cloning: CloneProgress = { status: "cloning", url: "https://example.com/r.git" };

  it("labels the phases, and says Initializing before the first", () => {
    expect(["enumerating", "counting", "compressing", "receiving", "resolving", "updating", "done", "checking out", undefined].map(phaseLabel)).toEqual([
      "Enumerating objects",
      "Counting objects",
      "Compressing objects",
      "Receiving objects",
      "Resolving deltas",
      "Updating files",
      "Done",
      "checking out",
      "Initializing",
    ]);
  });

  it.each([
    [undefined, 0],
    [Number.NaN, 0],
    [-3, 0],
    [0.4, 0],
    [49.5, 50],
    [99.6, 100],
    [130, 100],
  ])("puts the bar for %j at %j", (percent, width) => {
    expect(barPercent(percent)).toBe(width);
  });

  it("counts in the locale's digits when both numbers are known, else shows the percentage", () => {
    expect(progressCount({ current: 1234, total: 56789, percent: 2 }, "en-US")).toBe("1,234 / 56,789");
    expect(progressCount({ current: 1234, total: 56789 }, "de-DE")).toBe("1.234 / 56.789");
    expect(progressCount({ percent: 41.7 })).toBe("42%");
    expect(progressCount({ current: 0, total: 0, percent: 0 })).toBe("0%");
    // The server enumerating: a running count, no total yet.
    expect(progressCount({ current: 12345, total: 0, percent: 0 }, "en-US")).toBe("12,345");
  });

  it("takes the events of its own clone only, and keeps the last percentage over a payload without one", () => {
    const a = applyProgress(cloning, { url: cloning.url, phase: "receiving", current: 5, total: 10, percent: 50 });
    expect(a).toMatchObject({ phase: "receiving", current: 5, total: 10, percent: 50 });
    expect(applyProgress(a, { url: "https://example.com/other.git", phase: "resolving", percent: 1 })).toBe(a);
    expect(applyProgress(a, { url: cloning.url, phase: "", percent: "x" })).toMatchObject({ phase: "receiving", percent: 50 });
    expect(applyProgress(a, null)).toBe(a);
    // The core sends an address without its credentials.
    const secret = { status: "cloning" as const, url: "https://erin:t0ken@example.com/r.git" };
    expect(applyProgress(secret, { url: "https://***@example.com/r.git", phase: "counting", percent: 3 })).toMatchObject({
      phase: "counting",
      percent: 3,
    });
    // A failed or finished clone takes no more.
    const failed: CloneProgress = { status: "error", url: cloning.url, error: "boom" };
    expect(applyProgress(failed, { url: cloning.url, phase: "receiving" })).toBe(failed);
    expect(applyProgress(null, { url: cloning.url })).toBeNull();
  });
});

describe("arguments", () => {
  it.each([
    [{ shallow: true, depth: "abc" }, 50],
    [{ shallow: true, depth: "0" }, 50],
    [{ shallow: true, depth: "12" }, 12],
    [{ shallow: false, depth: "12" }, null],
  ])("sends the depth of %j as %j", (options, depth) => {
    expect(cloneArgs("u", "/d", { ...DEFAULT_ADVANCED, ...options }).depth).toBe(depth);
  });

  it("sends a trimmed branch or null, and skipLfs only when on", () => {
    expect(cloneArgs("u", "/d", { ...DEFAULT_ADVANCED, branch: "  dev " })).toEqual({
      url: "u",
      destination: "/d",
      shallow: false,
      depth: null,
      branch: "dev",
    });
    expect(cloneArgs("u", "/d", { ...DEFAULT_ADVANCED, branch: "  ", skipLfs: true })).toMatchObject({
      branch: null,
      skipLfs: true,
    });
  });

  const form: LocalRepoForm = {
    mode: "new",
    parent: "/home/erin/code/",
    folder: "fresh",
    existing: "",
    initialCommit: true,
    readme: true,
    gitignoreTemplate: null,
    korvanerc: true,
    addRemote: false,
    remoteUrl: "",
  };

  it("initialises a new folder under the parent, or the existing folder itself", () => {
    expect(initArgs(form)).toMatchObject({ path: "/home/erin/code/fresh", createDir: true, initialCommit: true, remoteUrl: null });
    expect(initArgs({ ...form, mode: "existing", existing: " /srv/old " })).toMatchObject({ path: "/srv/old", createDir: false });
  });

  it("commits only when a file is chosen, and adds the remote only while switched on", () => {
    const none = { ...form, readme: false, korvanerc: false };
    expect(initArgs(none).initialCommit).toBe(false);
    expect(initArgs({ ...none, gitignoreTemplate: "Node" }).initialCommit).toBe(true);
    expect(initArgs({ ...form, initialCommit: false }).initialCommit).toBe(false);
    expect(initArgs({ ...form, remoteUrl: "https://x/y.git" }).remoteUrl).toBeNull();
    expect(initArgs({ ...form, addRemote: true, remoteUrl: " https://x/y.git " }).remoteUrl).toBe("https://x/y.git");
  });
});

describe("pushedAge", () => {
  const now = Date.parse("2024-05-31T12:00:00Z");
  it.each([
    ["2024-05-31T11:59:30Z", "0m ago"],
    ["2024-05-31T11:01:00Z", "59m ago"],
    ["2024-05-31T11:00:00Z", "1h ago"],
    ["2024-05-30T12:00:01Z", "23h ago"],
    ["2024-05-02T12:00:00Z", "29d ago"],
    ["2024-05-01T12:00:00Z", "1mo ago"],
    ["2023-05-31T12:00:00Z", "12mo ago"],
    ["not a date", ""],
  ])("%s is %j", (iso, text) => {
    expect(pushedAge(iso, now)).toBe(text);
  });
});

describe("a new GitHub repository", () => {
  it.each([
    ["", null],
    ["my-repo_1.0", null],
    [".github", "Name cannot start with a dot"],
    ["my repo", "Name can only contain letters, numbers, hyphens, underscores, and dots"],
    ["../x", "Name can only contain letters, numbers, hyphens, underscores, and dots"],
    ["a".repeat(100), null],
    ["a".repeat(101), "Name must be 100 characters or fewer"],
    // The first failing rule wins.
    [" ".repeat(101), "Name must be 100 characters or fewer"],
  ])("names %j: %j", (name, problem) => {
    expect(repoNameProblem(name)).toBe(problem);
  });

  it("spells the clone address of each protocol", () => {
    expect(githubCloneAddress("erin", "tool", "ssh")).toBe("git@github.com:erin/tool.git");
    expect(githubCloneAddress("erin", "tool", "https")).toBe("https://github.com/erin/tool.git");
  });
});
