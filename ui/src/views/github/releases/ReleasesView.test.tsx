import { act, useCallback, useState } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import { REFRESH_EVENT } from "@/lib/refresh";
import type { BranchRow, GithubRelease, GithubRepoSettings } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext } from "@/state/repoTab";
import { callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { click, mount as mountRoot, settle, typeInto, unmountAll } from "@/test/render";
import { GithubDataContext, type GithubData } from "../data/context";
import { ReleasesView } from "./ReleasesView";
import { asset, release } from "./testing";

const picked = vi.hoisted(() => ({ paths: [] as string[] | Error }));
vi.mock("@/lib/ipc", (importOriginal) =>
  import("@/test/fakeCore").then((m) =>
    m.fakeIpc(importOriginal, {
      openDialog: async () => {
        if (picked.paths instanceof Error) throw picked.paths;
        return picked.paths;
      },
      openUrl: async () => {},
    }),
  ),
);

const reportError = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/lib/errors")>();
  return { ...actual, reportError: (...a: unknown[]) => reportError(...a) };
});
const toast = vi.fn();
vi.mock("sonner", () => ({ toast: (...a: unknown[]) => toast(...a) }));

const REPO = "/work/demo";
const none = () => Promise.resolve();

const branch = (name: string): BranchRow => ({ name, current: false, ahead: 0, behind: 0, hasRemote: true, trackingRemote: "origin", remoteBranch: `origin/${name}` });

/** The area's data with a releases list that upserts like the real provider. */
function Area({ initial, settings, initialReleaseId = null }: { initial: GithubRelease[]; settings?: Partial<GithubRepoSettings>; initialReleaseId?: number | null }) {
  const [releases, setReleases] = useState(initial);
  const upsertRelease = useCallback((r: GithubRelease) => setReleases((list) => (list.some((x) => x.id === r.id) ? list.map((x) => (x.id === r.id ? r : x)) : [r, ...list])), []);
  const data = {
    releases,
    releasesLoading: false,
    fetchReleases: fetchReleases,
    upsertRelease,
    removeRelease: (id: number) => setReleases((list) => list.filter((x) => x.id !== id)),
    branches: [branch("main"), branch("develop")],
    branchesLoading: false,
    fetchBranches: none,
    repoSettings: settings ? (settings as GithubRepoSettings) : null,
    repoSettingsLoading: false,
    fetchRepoSettings: none,
  } as unknown as GithubData;
  return (
    <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO }}>
      <GithubDataContext.Provider value={data}>
        <ReleasesView initialReleaseId={initialReleaseId} navKey={0} resetKey={0} />
      </GithubDataContext.Provider>
    </RepoTabContext.Provider>
  );
}

let container: HTMLDivElement;
let root: Root;
let core: Handlers;
let fetchReleases: ReturnType<typeof vi.fn>;

const body = () => document.body.textContent ?? "";
const buttons = () => [...document.body.querySelectorAll<HTMLButtonElement>("button")];
const button = (label: string) => buttons().find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label);

async function mount(props: Parameters<typeof Area>[0]) {
  act(() => root.render(<Area {...props} />));
  await settle();
}

beforeEach(() => {
  resetQueriesForTests();
  localStorage.clear();
  reportError.mockClear();
  toast.mockClear();
  picked.paths = [];
  fetchReleases = vi.fn(none);
  ({ container, root } = mountRoot());
  core = installFakeCore({
    get_tags: () => [{ name: "v1.0.0", hasLocal: true, hasRemote: true }],
    get_release: ({ releaseId }) => {
      throw new CommandFailure("get_release", `no release ${String(releaseId)}`);
    },
  });
});

afterEach(() => {
  unmountAll();
  document.body.innerHTML = "";
});

describe("the list", () => {
  it("badges the latest published release, never a draft, and filters by state", async () => {
    const list = [
      release(3, { name: "Next", draft: true, publishedAt: null }),
      release(2, { name: "Beta", prerelease: true }),
      release(1, { name: "Stable", assets: [asset(1, { downloadCount: 1200 }), asset(2, { downloadCount: 34 })] }),
    ];
    await mount({ initial: list });
    const row = (id: number) => container.querySelector(`[data-testid="release-row-${id}"]`)?.textContent ?? "";
    expect(row(3)).toContain("Draft");
    expect(row(3)).not.toContain("Latest");
    expect(row(2)).toContain("Pre-release");
    expect(row(1)).toContain("Latest");
    expect(row(1)).toContain("2 assets");
    expect(row(1)).toContain("1,234");
    expect(button("3 All")).toBeTruthy();
    click(button("1 Drafts"));
    expect(container.querySelectorAll("[data-testid^=release-row-]").length).toBe(1);
    click(button("2 Published"));
    expect(row(3)).toBe("");
  });

  it("says so when a filter shows nothing, and an archived repository cannot draft", async () => {
    await mount({ initial: [release(1)], settings: { archived: true } });
    click(button("0 Drafts"));
    expect(body()).toContain("No draft releases");
    expect(button("Draft a new release")?.disabled).toBe(true);
    expect(button("Create a release")?.disabled).toBe(true);
    expect(button("Draft a new release")?.parentElement?.getAttribute("title")).toBe("Repository is archived");
  });
});

describe("a release", () => {
  it("asks before deleting it, naming it and keeping the tag", async () => {
    core.get_release = () => release(4, { name: "Spring" });
    core.delete_release_by_id = () => null;
    await mount({ initial: [release(4, { name: "Spring" }), release(3, { name: "Winter" })], initialReleaseId: 4 });
    click(button("Delete release"));
    const dialog = document.querySelector('[role="dialog"]');
    expect(dialog?.textContent).toContain("Delete release?");
    expect(dialog?.textContent).toContain("This will permanently delete the release Spring. The tag will not be deleted.");
    expect(callsOf("delete_release_by_id")).toEqual([]);
    click(button("Delete"));
    await settle();
    expect(callsOf("delete_release_by_id")).toEqual([{ repoPath: REPO, releaseId: 4 }]);
    expect(toast).toHaveBeenCalledWith("Release deleted");
    // The tag lists, the log and the area's overview are stale: said once.
    expect(emitted(REFRESH_EVENT)).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "log", "github"] }]);
    expect(body()).toContain("Draft a new release");
    // Gone from the list at once, not only after the next answer.
    expect(body()).not.toContain("Spring");
    expect(body()).toContain("Winter");
  });

  it("publishes a draft by sending only the draft flag", async () => {
    core.get_release = () => release(5, { draft: true });
    core.update_release = (args) => release(5, { draft: args.draft as boolean });
    await mount({ initial: [release(5, { draft: true })], initialReleaseId: 5 });
    click(button("Publish"));
    await settle();
    expect(callsOf("update_release")).toEqual([{ repoPath: REPO, releaseId: 5, tagName: null, name: null, body: null, draft: false, prerelease: null }]);
    expect(toast).toHaveBeenCalledWith("Release published");
    expect(button("Publish")).toBeUndefined();
  });

  it("asks GitHub for the release again on each visit, so a second visit after publishing shows it published", async () => {
    let stored = release(5, { draft: true });
    core.get_release = () => stored;
    core.update_release = (args) => (stored = release(5, { draft: args.draft as boolean }));
    await mount({ initial: [stored], initialReleaseId: 5 });
    click(button("Publish"));
    await settle();
    click(button("Back to releases"));
    click(container.querySelector('[data-testid="release-row-5"]') ?? undefined);
    await settle();
    expect(callsOf("get_release")).toHaveLength(2);
    expect(button("Publish")).toBeUndefined();
    expect(reportError).not.toHaveBeenCalled();
  });

  it("says a stored release that is gone is not found", async () => {
    localStorage.setItem(`korvane:releaseSubview:${REPO}`, JSON.stringify({ view: "detail", releaseId: 99 }));
    await mount({ initial: [release(1)] });
    expect(body()).toContain("Release not found");
    expect(reportError).toHaveBeenCalledWith("Failed to load release", expect.anything());
    click(button("Go back"));
    expect(body()).toContain("Draft a new release");
  });
});

describe("assets", () => {
  it("uploads each chosen file in turn, goes on past a failure and shows where each stands", async () => {
    let uploaded = [asset(1, { name: "old.zip" })];
    core.get_release = () => release(6, { assets: uploaded });
    let finishFirst: () => void = () => {};
    core.upload_release_asset = ({ filePath }) => {
      const name = String(filePath).split("/").pop()!;
      if (name === "b.zip") throw new CommandFailure("upload_release_asset", "Failed to upload asset: 422 already_exists");
      const next = asset(uploaded.length + 10, { name });
      if (name === "a.zip") {
        return new Promise((resolve) => {
          finishFirst = () => {
            uploaded = [...uploaded, next];
            resolve(next);
          };
        });
      }
      uploaded = [...uploaded, next];
      return next;
    };
    picked.paths = ["/tmp/out/a.zip", "/tmp/out/b.zip", "/tmp/out/c.zip"];
    await mount({ initial: [release(6, { assets: uploaded })], initialReleaseId: 6 });
    expect(body()).toContain("Assets (1)");

    click(button("Upload"));
    await settle();
    const progress = () => document.querySelector('[aria-label="Upload progress"]');
    expect(progress()?.textContent).toContain("Uploading 1 of 3: a.zip");
    expect([...progress()!.querySelectorAll("li")].map((li) => li.getAttribute("data-state"))).toEqual(["uploading", "queued", "queued"]);
    expect(button("Upload")?.disabled).toBe(true);

    await act(async () => finishFirst());
    await settle();
    expect([...progress()!.querySelectorAll("li")].map((li) => li.getAttribute("data-state"))).toEqual(["uploaded", "failed", "uploaded"]);
    expect(progress()?.textContent).toContain("2 assets uploaded, 1 failed");
    expect(reportError).toHaveBeenCalledWith("Failed to upload b.zip", expect.anything());
    expect(reportError).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith("2 assets uploaded");
    expect(body()).toContain("Assets (3)");
    expect(callsOf("upload_release_asset").map((a) => a.filePath)).toEqual(["/tmp/out/a.zip", "/tmp/out/b.zip", "/tmp/out/c.zip"]);
  });

  it("asks for paths where the shell has no file picker", async () => {
    core.get_release = () => release(6);
    core.upload_release_asset = () => asset(3, { name: "notes.txt" });
    picked.paths = new Error("no dialogs here");
    await mount({ initial: [release(6)], initialReleaseId: 6 });
    click(button("Upload"));
    await settle();
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain("Select files to upload");
    typeInto(document.querySelector("textarea"), "relative/path");
    expect(body()).toContain("Not an absolute path: relative/path");
    typeInto(document.querySelector("textarea"), "/tmp/notes.txt\n");
    click([...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Upload"));
    await settle();
    expect(callsOf("upload_release_asset")).toEqual([{ repoPath: REPO, releaseId: 6, filePath: "/tmp/notes.txt" }]);
  });

  it("asks before deleting an asset, naming it and its release", async () => {
    let assets = [asset(8, { name: "app.tar.gz", size: 1536 })];
    core.get_release = () => release(7, { name: "Spring", assets });
    core.delete_release_asset = () => {
      assets = [];
      return null;
    };
    await mount({ initial: [release(7, { name: "Spring", assets })], initialReleaseId: 7 });
    expect(body()).toContain("1.5 KB");
    click(button("Delete app.tar.gz"));
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain(
      "This will permanently delete app.tar.gz from the release Spring. Anyone linking to its download address will get an error.",
    );
    expect(callsOf("delete_release_asset")).toEqual([]);
    click(button("Delete"));
    await settle();
    expect(callsOf("delete_release_asset")).toEqual([{ repoPath: REPO, assetId: 8 }]);
    expect(toast).toHaveBeenCalledWith("Deleted app.tar.gz");
    expect(body()).toContain("No assets attached");
  });
});

describe("the editor", () => {
  it("clears an emptied title and notes of an existing release instead of keeping them", async () => {
    core.get_release = () => release(9, { name: "Old title", body: "Old notes", draft: true });
    core.update_release = (args) => release(9, { name: args.name as string, body: args.body as string, draft: true });
    await mount({ initial: [release(9, { name: "Old title", body: "Old notes", draft: true })], initialReleaseId: 9 });
    click(button("Edit release"));
    expect(body()).toContain("Edit Release");
    typeInto(document.querySelector<HTMLInputElement>('input[placeholder="Title"]'), "  ");
    typeInto(document.querySelector<HTMLTextAreaElement>("#release-notes"), "");
    click(button("Save Draft"));
    await settle();
    expect(callsOf("update_release")).toEqual([{ repoPath: REPO, releaseId: 9, tagName: "v1.9.0", name: "", body: "", draft: true, prerelease: false }]);
    expect(toast).toHaveBeenCalledWith("Draft saved");
    expect(emitted(REFRESH_EVENT)).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "log"] }]);
    expect(fetchReleases).toHaveBeenCalled();
  });

  it("refuses to save without a tag and creates with the typed tag and the default target", async () => {
    core.create_release = (args) => release(20, { tagName: args.tagName as string, draft: args.draft as boolean });
    await mount({ initial: [] });
    click(button("Draft a new release"));
    expect(body()).toContain("New Release");
    expect(button("Target: main")).toBeTruthy();
    click(button("Publish Release"));
    expect(reportError).toHaveBeenCalledWith("Tag name is required");
    expect(callsOf("create_release")).toEqual([]);
    expect(button("Generate")?.disabled).toBe(true);

    click(button("Select tag"));
    await settle();
    typeInto(document.querySelector<HTMLInputElement>('input[placeholder="Search or create a new tag"]'), "v2.0.0");
    click(buttons().find((b) => b.textContent === "Create new tag: v2.0.0"));
    expect(body()).toContain("Choose an existing tag, or create a new tag on publish.");
    click(document.querySelector('[role="checkbox"]') ?? undefined);
    click(button("Publish Release"));
    await settle();
    expect(callsOf("create_release")).toEqual([{ repoPath: REPO, tagName: "v2.0.0", name: null, body: null, targetCommitish: "main", draft: false, prerelease: true }]);
    expect(toast).toHaveBeenCalledWith("Release published");
  });

  it("generates notes from the last published tag, keeping a typed title", async () => {
    core.get_tags = () => ["v1.0.0", "v1.1.0", "v1.2.0"].map((name) => ({ name, hasLocal: true, hasRemote: true }));
    core.generate_release_notes = () => ({ name: "v1.1.0", body: "## What's Changed" });
    const list = [release(3, { tagName: "v1.2.0", draft: true }), release(1, { tagName: "v1.0.0" })];
    await mount({ initial: list });
    click(button("Draft a new release"));
    click(button("Select tag"));
    await settle();
    click(button("v1.1.0"));
    click(button("Generate"));
    await settle();
    expect(callsOf("generate_release_notes")).toEqual([{ repoPath: REPO, tagName: "v1.1.0", targetCommitish: "main", previousTagName: "v1.0.0" }]);
    expect(document.querySelector<HTMLInputElement>('input[placeholder="Title"]')?.value).toBe("v1.1.0");
    expect(document.querySelector<HTMLTextAreaElement>("#release-notes")?.value).toBe("## What's Changed");
    expect(toast).toHaveBeenCalledWith("Release notes generated");

    typeInto(document.querySelector<HTMLInputElement>('input[placeholder="Title"]'), "My title");
    core.generate_release_notes = () => {
      throw new CommandFailure("generate_release_notes", "HTTP 404");
    };
    click(button("Generate"));
    await settle();
    expect(reportError).toHaveBeenCalledWith("Failed to generate notes", expect.anything());
    expect(document.querySelector<HTMLInputElement>('input[placeholder="Title"]')?.value).toBe("My title");
  });
});
