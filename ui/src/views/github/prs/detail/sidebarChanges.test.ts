import { beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type * as T from "@/lib/types";
import { callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { pr as prRow } from "../testing";
import { sidebarChanges, type SidebarState } from "./sidebarChanges";
import type { Overlay } from "./usePrDetail";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
const refuse = (cmd: string) => () => {
  throw new CommandFailure(cmd, "HTTP 403");
};

const board: T.OrgProject = { id: "P1", title: "Board", number: 1, url: "" };
const roadmap: T.OrgProject = { id: "P2", title: "Roadmap", number: 2, url: "" };
const itemOf = (p: T.OrgProject, itemId: string): T.ProjectItem => ({ itemId, projectId: p.id, projectTitle: p.title, projectUrl: "", status: null });
/** Lets a change started without waiting (a picker's click) run to its end. */
async function flush() {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
}
const issue = (number: number) => ({ number, title: `Issue ${number}`, state: "OPEN" }) as T.GithubIssue;

/** The sidebar's state held in plain variables, each setter writing to them. */
function held(fields: Partial<SidebarState> = {}) {
  const now = {
    overlay: {} as Overlay,
    fullPr: prRow(42, { body: "Adds the cache." }) as T.PullRequestRow | null,
    linkedIssues: [] as T.GithubIssue[],
    projectData: { orgProjects: [board, roadmap], linkedItems: [itemOf(board, "I1")] } as T.IssueProjectData | null,
    // Every value each list was shown as, in order.
    shown: { linkedItems: [] as string[][], linkedIssues: [] as number[][] },
  };
  const onPrUpdated = vi.fn();
  const state = (): SidebarState => ({
    repoPath: REPO,
    pr: prRow(42, { body: "Adds the cache." }),
    fullPr: now.fullPr,
    setFullPr: (pr) => void (now.fullPr = pr),
    setOverlay: (change) => void (now.overlay = change(now.overlay)),
    setReviews: () => {},
    linkedIssues: now.linkedIssues,
    setLinkedIssues: (issues) => {
      now.linkedIssues = issues;
      now.shown.linkedIssues.push(issues.map((i) => i.number));
    },
    projectData: now.projectData,
    setProjectData: (data) => {
      now.projectData = data;
      now.shown.linkedItems.push((data?.linkedItems ?? []).map((i) => i.itemId));
    },
    onPrUpdated,
    closePicker: () => {},
    ...fields,
  });
  return { now, state, onPrUpdated };
}

let core: Handlers;

beforeEach(() => {
  core = installFakeCore({
    add_issue_to_project: () => ({}),
    remove_issue_from_project: () => null,
    list_issue_project_data: () => ({ orgProjects: [board, roadmap], linkedItems: [itemOf(board, "I1"), itemOf(roadmap, "I9")] }),
    update_pr_body: () => null,
  });
});

describe("the sidebar's projects", () => {
  it.each<[string, T.OrgProject, Handlers, string[][]]>([
    ["an addition shows a stand-in item, then GitHub's", roadmap, {}, [["I1", "optimistic-P2"], ["I1", "I9"]]],
    ["a refused addition takes the stand-in back", roadmap, { add_issue_to_project: refuse("add_issue_to_project") }, [["I1", "optimistic-P2"], ["I1"]]],
    [
      "an addition whose items cannot be read again is taken back too",
      roadmap,
      { list_issue_project_data: refuse("list_issue_project_data") },
      [["I1", "optimistic-P2"], ["I1"]],
    ],
    ["a removal shows at once", board, {}, [[]]],
    ["a refused removal puts the item back", board, { remove_issue_from_project: refuse("remove_issue_from_project") }, [[], ["I1"]]],
  ])("%s", async (_name, project, answers, shown) => {
    Object.assign(core, answers);
    const { now, state } = held();
    await sidebarChanges(state()).toggleProject(project);
    expect(now.shown.linkedItems).toEqual(shown);
  });

  it("clears every item in turn, stopping at the first refusal and showing them all again", async () => {
    let removed = 0;
    core.remove_issue_from_project = () => {
      if (++removed === 2) throw new CommandFailure("remove_issue_from_project", "HTTP 502");
      return null;
    };
    const { now, state, onPrUpdated } = held();
    now.projectData = { orgProjects: [board, roadmap], linkedItems: [itemOf(board, "I1"), itemOf(roadmap, "I9"), itemOf(board, "I3")] };
    await sidebarChanges(state()).clearProjects();
    expect(callsOf("remove_issue_from_project").map((a) => a.itemId)).toEqual(["I1", "I9"]);
    expect(now.shown.linkedItems).toEqual([[], ["I1", "I9", "I3"]]);
    expect(onPrUpdated).not.toHaveBeenCalled();
  });
});

describe("the sidebar's linked issues", () => {
  it.each<[string, T.GithubIssue[], "link" | "unlink" | "clear", string, boolean, number[][]]>([
    ["linking appends a closing reference", [], "link", "Adds the cache.\n\nCloses #7", true, [[7]]],
    ["a refused link puts the description and list back", [], "link", "Adds the cache.\n\nCloses #7", false, [[7], []]],
    ["unlinking removes its reference", [issue(7)], "unlink", "Adds the cache.", true, [[]]],
    ["clearing removes every reference", [issue(7), issue(8)], "clear", "Adds the cache.", true, [[]]],
  ])("%s", async (_name, linked, change, body, accepted, shown) => {
    if (!accepted) core.update_pr_body = refuse("update_pr_body");
    const { now, state } = held();
    now.linkedIssues = linked;
    if (change !== "link") now.fullPr = prRow(42, { body: "Adds the cache.\n\nCloses #7" + (linked.length > 1 ? "\nFixes #8" : "") });
    const changes = sidebarChanges(state());
    if (change === "clear") changes.clearIssues();
    else changes.toggleIssue(issue(7));
    await flush();
    expect(callsOf("update_pr_body")).toEqual([{ repoPath: REPO, prNumber: 42, body }]);
    expect(now.shown.linkedIssues).toEqual(shown);
    expect(now.fullPr?.body).toBe(accepted ? body : "Adds the cache.");
  });
});

describe("the sidebar's fields", () => {
  it.each<[string, (c: ReturnType<typeof sidebarChanges>) => Promise<void> | void, Overlay, boolean]>([
    ["a milestone shown at once and kept", (c) => c.chooseMilestone({ number: 3, title: "v1.0" } as T.IssueMilestone), { milestone: { number: 3, title: "v1.0" } }, true],
    ["labels cleared and kept", (c) => c.clearLabels(), { labels: [] }, true],
    ["a refused milestone taken back", (c) => c.chooseMilestone(null), {}, false],
  ])("%s", async (_name, change, overlay, accepted) => {
    core.update_issue = accepted ? () => ({}) : refuse("update_issue");
    const { now, state, onPrUpdated } = held();
    await change(sidebarChanges(state()));
    await flush();
    expect(callsOf("update_issue")).toHaveLength(1);
    expect(now.overlay).toEqual(overlay);
    expect(onPrUpdated).toHaveBeenCalledTimes(accepted ? 1 : 0);
  });
});
