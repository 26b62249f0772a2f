import { beforeEach, describe, expect, it } from "vitest";
import type { BranchRow, GithubRelease } from "@/lib/types";
import {
  createArgs,
  defaultTarget,
  deleteAssetText,
  deleteReleaseText,
  filterCounts,
  filterReleases,
  formatAssetSize,
  initialSubview,
  latestReleaseId,
  previousTag,
  queueUploads,
  setUploadState,
  storeSubview,
  tagSearch,
  targetChoices,
  updateArgs,
  uploadFraction,
  uploadProgressText,
  type ReleaseForm,
} from "./rules";
import { release } from "./testing";

const REPO = "/work/demo";

describe("which release is the latest", () => {
  it.each<[string, GithubRelease[], number | null]>([
    ["a draft or pre-release ahead of it is passed over", [release(3, { draft: true }), release(2, { prerelease: true }), release(1)], 1],
    ["the first published one in list order wins", [release(5), release(4)], 5],
    ["none when everything is draft or pre-release", [release(2, { draft: true }), release(1, { prerelease: true })], null],
  ])("%s", (_, list, id) => expect(latestReleaseId(list)).toBe(id));
});

describe("the list filters", () => {
  const list = [release(3, { draft: true }), release(2, { prerelease: true }), release(1)];
  it("counts published as everything but drafts (a pre-release is published)", () => {
    expect(filterCounts(list)).toEqual({ all: 3, published: 2, draft: 1 });
  });
  it.each([
    ["all", [3, 2, 1]],
    ["published", [2, 1]],
    ["draft", [3]],
  ] as const)("%s shows %j", (filter, ids) => expect(filterReleases(list, filter).map((r) => r.id)).toEqual(ids));
});

describe("the asset size", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024 + 100_000, "5.1 MB"],
    [3 * 1024 ** 3, "3.00 GB"],
    [-1, ""],
  ])("%d bytes is %j", (bytes, text) => expect(formatAssetSize(bytes)).toBe(text));
});

describe("the editor's choices", () => {
  const branch = (name: string, hasRemote: boolean): BranchRow => ({ name, current: false, ahead: 0, behind: 0, hasRemote, trackingRemote: null, remoteBranch: null });
  it("targets only branches that exist on a remote, the current one first if it is among them", () => {
    const choices = targetChoices([branch("main", true), branch("local-only", false), branch("develop", true)]);
    expect(choices).toEqual(["main", "develop"]);
    expect(defaultTarget(choices, "develop")).toBe("develop");
    expect(defaultTarget(choices, "local-only")).toBe("main");
    expect(defaultTarget([], "main")).toBe("");
  });

  it.each([
    ["an unknown tag is offered for creation, trimmed", "  v2.0.0 ", [], "v2.0.0"],
    ["the search is a case-insensitive substring match", "V1", ["v1.0.0", "v1.1.0"], "V1"],
    ["an existing tag is not offered again", "v1.0.0", ["v1.0.0"], null],
    ["blank text matches every tag and creates nothing", "  ", ["v1.0.0", "v1.1.0", "nightly"], null],
  ] as const)("%s", (_, query, matches, create) => {
    expect(tagSearch(["v1.0.0", "v1.1.0", "nightly"], query)).toEqual({ matches, create });
  });

  it("counts generated notes from the newest published release with another tag, never a draft", () => {
    const list = [release(3, { tagName: "v1.2.0", draft: true }), release(2, { tagName: "v1.1.0" }), release(1, { tagName: "v1.0.0" })];
    expect(previousTag(list, "v1.1.0")).toBe("v1.0.0");
    expect(previousTag(list, "v2.0.0")).toBe("v1.1.0");
    expect(previousTag([release(1, { tagName: "v1.0.0" })], "v1.0.0")).toBeNull();
  });
});

describe("what a save sends", () => {
  const cleared: ReleaseForm = { tagName: " v1.0.0 ", title: "   ", notes: "", target: "", prerelease: true };

  it("an edit sends emptied title and notes as empty text, so GitHub clears them", () => {
    expect(updateArgs(REPO, 7, cleared, true)).toEqual({ repoPath: REPO, releaseId: 7, tagName: "v1.0.0", name: "", body: "", draft: true, prerelease: true });
  });

  it("a new release leaves empty fields unset", () => {
    expect(createArgs(REPO, cleared, false)).toEqual({ repoPath: REPO, tagName: "v1.0.0", name: null, body: null, targetCommitish: null, draft: false, prerelease: true });
    expect(createArgs(REPO, { ...cleared, title: " T ", notes: "N\n", target: "main" }, true)).toMatchObject({ name: "T", body: "N", targetCommitish: "main", draft: true });
  });
});

describe("confirmation texts", () => {
  it("name the release (else its tag) and what stays", () => {
    expect(deleteReleaseText(release(1, { name: "Spring", tagName: "v1" }))).toBe("This will permanently delete the release Spring. The tag will not be deleted.");
    expect(deleteReleaseText(release(1, { name: "", tagName: "v1" }))).toBe("This will permanently delete the release v1. The tag will not be deleted.");
    expect(deleteAssetText({ name: "app.tar.gz" }, release(1, { name: null, tagName: "v2" }))).toBe(
      "This will permanently delete app.tar.gz from the release v2. Anyone linking to its download address will get an error.",
    );
  });
});

describe("the state of an upload of several files", () => {
  it("walks each file from queued through uploading to uploaded or failed", () => {
    let items = queueUploads(["/tmp/a.zip", "/tmp/dir/b.tar.gz/", "/tmp/a.zip", "C:\\out\\c.exe"]);
    expect(items.map((i) => [i.name, i.state])).toEqual([
      ["a.zip", "queued"],
      ["b.tar.gz", "queued"],
      ["c.exe", "queued"],
    ]);
    expect(uploadFraction(items)).toBe(0);

    items = setUploadState(items, 0, "uploading");
    expect(uploadProgressText(items)).toBe("Uploading 1 of 3: a.zip");
    items = setUploadState(items, 0, "uploaded");
    expect(uploadProgressText(items)).toBe("1 of 3 uploaded");
    items = setUploadState(setUploadState(items, 1, "uploading"), 1, "failed", "too large");
    expect(items[1]).toMatchObject({ state: "failed", error: "too large" });
    items = setUploadState(items, 2, "uploading");
    expect(uploadProgressText(items)).toBe("Uploading 3 of 3: c.exe");
    expect(uploadFraction(items)).toBeCloseTo(2 / 3);
    items = setUploadState(items, 2, "uploaded");
    expect(uploadProgressText(items)).toBe("2 assets uploaded, 1 failed");
    expect(uploadFraction(items)).toBe(1);
    expect(uploadProgressText(setUploadState(queueUploads(["/x"]), 0, "uploaded"))).toBe("1 asset uploaded");
  });
});

describe("the stored sub-view", () => {
  beforeEach(() => localStorage.clear());

  it("comes back to a shown release, never to an editor, and a navigation wins", () => {
    expect(initialSubview(REPO, null)).toEqual({ view: "list" });
    storeSubview(REPO, { view: "detail", releaseId: 42 });
    expect(initialSubview(REPO, null)).toEqual({ view: "detail", releaseId: 42 });
    expect(initialSubview(REPO, 7)).toEqual({ view: "detail", releaseId: 7 });
    storeSubview(REPO, { view: "edit", releaseId: 42 });
    expect(initialSubview(REPO, null)).toEqual({ view: "list" });
  });

  it("ignores what it cannot read", () => {
    for (const stored of ['{"view":"detail","releaseId":"42"}', "not json", '{"view":"edit","releaseId":1}', "null"]) {
      localStorage.setItem(`korvane:releaseSubview:${REPO}`, stored);
      expect(initialSubview(REPO, null)).toEqual({ view: "list" });
    }
  });
});
