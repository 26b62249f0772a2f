import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { BranchRow, CiStatus, GithubRepoSettings, WorkflowJob, WorkflowRun, WorkflowRunDetail } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { click, mount, settle, unmountAll } from "@/test/render";
import { GithubDataContext, type GithubData } from "../data/context";
import { CiStatusPanel, GithubActions } from "./GithubActions";
import { JobLogViewer } from "./JobLogViewer";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const reportError = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/lib/errors")>();
  return { ...actual, reportError: (...a: unknown[]) => reportError(...a) };
});
const toast = vi.fn();
vi.mock("sonner", () => ({ toast: (...a: unknown[]) => toast(...a) }));

const REPO = "/work/demo";

function run(id: number, status: string, conclusion: string | null, fields: Partial<WorkflowRun> = {}): WorkflowRun {
  return {
    id,
    name: `Build ${id}`,
    status,
    conclusion,
    branch: "main",
    commitSha: "abcdef0123456789",
    htmlUrl: `https://github.com/o/r/actions/runs/${id}`,
    createdAt: new Date(Date.now() - 3_600_000).toISOString(),
    updatedAt: new Date().toISOString(),
    runNumber: id,
    event: "push",
    actor: "octocat",
    ...fields,
  };
}

function job(id: number, name: string, fields: Partial<WorkflowJob> = {}): WorkflowJob {
  return {
    id,
    name,
    status: "completed",
    conclusion: "success",
    htmlUrl: `https://github.com/o/r/actions/runs/1/job/${id}`,
    startedAt: "2024-01-01T00:00:00Z",
    completedAt: "2024-01-01T00:01:05Z",
    steps: [{ name: "Checkout", number: 1, status: "completed", conclusion: "success", startedAt: "2024-01-01T00:00:00Z", completedAt: "2024-01-01T00:00:03Z" }],
    ...fields,
  };
}

function detail(runId: number, jobs: WorkflowJob[]): WorkflowRunDetail {
  return { id: runId, name: `Build ${runId}`, status: "completed", conclusion: "failure", htmlUrl: "", createdAt: "", updatedAt: "", runNumber: runId, event: "push", path: ".github/workflows/ci.yml", jobs };
}

function branch(name: string, fields: Partial<BranchRow> = {}): BranchRow {
  return { name, current: false, ahead: 0, behind: 0, hasRemote: true, trackingRemote: "origin", remoteBranch: `origin/${name}`, ...fields };
}

function fakeData(fields: Partial<GithubData> = {}): GithubData {
  const none = () => Promise.resolve();
  return {
    workflowRuns: [],
    workflowRunsLoading: false,
    workflowRunsError: null,
    fetchWorkflowRuns: vi.fn(none),
    invalidateWorkflowRuns: vi.fn(),
    upsertWorkflowRun: vi.fn(),
    branches: [],
    branchesLoading: false,
    fetchBranches: vi.fn(none),
    overviewStats: null,
    overviewStatsLoading: false,
    fetchOverviewStats: vi.fn(none),
    historyByBranch: {},
    fetchBranchHistory: vi.fn(none),
    runDetailsByBranch: {},
    fetchRunDetails: vi.fn(none),
    issues: [],
    issuesLoading: false,
    issuesError: null,
    fetchIssues: vi.fn(none),
    invalidateIssues: vi.fn(),
    upsertIssue: vi.fn(),
    repoLabels: [],
    repoLabelsLoading: false,
    fetchRepoLabels: vi.fn(none),
    milestones: [],
    milestonesLoading: false,
    fetchMilestones: vi.fn(none),
    collaborators: [],
    collaboratorsLoading: false,
    fetchCollaborators: vi.fn(none),
    billingData: null,
    billingLoading: false,
    fetchBilling: vi.fn(none),
    releases: [],
    releasesLoading: false,
    fetchReleases: vi.fn(none),
    upsertRelease: vi.fn(),
    removeRelease: vi.fn(),
    events: [],
    eventsLoading: false,
    fetchEvents: vi.fn(none),
    repoSettings: null,
    repoSettingsLoading: false,
    fetchRepoSettings: vi.fn(none),
    lastRefreshed: null,
    refreshAll: vi.fn(none),
    ...fields,
  };
}

let container: HTMLDivElement;
let root: Root;
let core: Handlers;

function render(node: React.ReactNode, data: GithubData, tab: Partial<RepoTabState> = {}) {
  act(() =>
    root.render(
      <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO, ...tab }}>
        <GithubDataContext.Provider value={data}>{node}</GithubDataContext.Provider>
      </RepoTabContext.Provider>,
    ),
  );
}

const text = () => container.textContent ?? "";
const buttons = () => [...container.querySelectorAll<HTMLButtonElement>("button")];
const button = (label: string) =>
  buttons().find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label)!;
const runRow = (id: number) => container.querySelector<HTMLElement>(`[data-run-id="${id}"]`)!;
const within = (el: Element, label: string) =>
  [...el.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label);

function choose(select: HTMLSelectElement, value: string) {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
    setter.call(select, value);
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

beforeEach(() => {
  ({ container, root } = mount());
  core = installFakeCore({});
  reportError.mockReset();
  toast.mockReset();
});

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
});

describe("github actions tab", () => {
  const runs = [
    run(1, "completed", "success"),
    run(2, "completed", "failure", { branch: "feature/x" }),
    run(3, "in_progress", null),
    run(4, "completed", "cancelled", { actor: "hubot" }),
  ];

  it("fetches runs without a status filter, counts them and filters on the client", async () => {
    const data = fakeData({ workflowRuns: runs });
    render(<GithubActions />, data);
    await settle();
    expect(data.fetchWorkflowRuns).toHaveBeenCalledWith(null, null, null);
    expect(text()).toContain("Workflow Runs");
    for (const label of ["4 All", "1 Running", "1 Failed", "2 Passed"]) expect(button(label)).toBeTruthy();

    click(button("2 Passed"));
    expect(runRow(1)).toBeTruthy();
    expect(runRow(4)).toBeTruthy();
    expect(runRow(2)).toBeNull();
    expect(button("2 Passed").getAttribute("aria-pressed")).toBe("true");

    click(button("1 Running"));
    expect(runRow(3)).toBeTruthy();
    expect(runRow(1)).toBeNull();
  });

  it("shows re-run only for failed or cancelled runs and cancel only while running", async () => {
    render(<GithubActions />, fakeData({ workflowRuns: runs }));
    await settle();
    expect(within(runRow(1), "Re-run workflow")).toBeUndefined();
    expect(within(runRow(2), "Re-run workflow")).toBeTruthy();
    expect(within(runRow(4), "Re-run workflow")).toBeTruthy();
    expect(within(runRow(3), "Cancel workflow")).toBeTruthy();
    expect(within(runRow(2), "Cancel workflow")).toBeUndefined();
    expect(runRow(2).textContent).toContain("#2 · abcdef0 · octocat");
    expect(runRow(4).textContent).toContain("Cancelled");
  });

  it("re-runs: calls the core, toasts, invalidates the runs and announces the github scope", async () => {
    core.rerun_workflow = () => null;
    const data = fakeData({ workflowRuns: runs });
    render(<GithubActions />, data);
    await settle();
    click(within(runRow(2), "Re-run workflow")!);
    await settle();
    expect(callsOf("rerun_workflow")).toEqual([{ repoPath: REPO, runId: 2 }]);
    expect(toast).toHaveBeenCalledWith("Workflow re-run triggered");
    expect(data.invalidateWorkflowRuns).toHaveBeenCalled();
    expect(emitted("korvane:refresh")).toContainEqual({ repoPath: REPO, reason: "mutation", scopes: ["github"] });
  });

  it("cancels: marks the run cancelled at once; a failure is reported and changes nothing", async () => {
    core.cancel_workflow = () => null;
    const data = fakeData({ workflowRuns: runs });
    render(<GithubActions />, data);
    await settle();
    click(within(runRow(3), "Cancel workflow")!);
    await settle();
    expect(callsOf("cancel_workflow")).toEqual([{ repoPath: REPO, runId: 3 }]);
    expect(toast).toHaveBeenCalledWith("Workflow cancelled");
    expect(data.upsertWorkflowRun).toHaveBeenCalledWith({ ...runs[2], status: "completed", conclusion: "cancelled" });

    core.cancel_workflow = () => {
      throw new CommandFailure("cancel_workflow", "Run already completed");
    };
    click(within(runRow(3), "Cancel workflow")!);
    await settle();
    expect(reportError).toHaveBeenCalledWith("Failed to cancel workflow", expect.anything());
    expect(data.upsertWorkflowRun).toHaveBeenCalledTimes(1);
  });

  it("allows one run action at a time and none in an archived repository", async () => {
    let finish!: () => void;
    core.rerun_workflow = () => new Promise<null>((res) => (finish = () => res(null)));
    core.cancel_workflow = () => null;
    render(<GithubActions />, fakeData({ workflowRuns: runs }));
    await settle();
    click(within(runRow(2), "Re-run workflow")!);
    await settle();
    expect(within(runRow(3), "Cancel workflow")!.disabled).toBe(true);
    click(within(runRow(3), "Cancel workflow")!);
    await settle();
    expect(callsOf("cancel_workflow")).toHaveLength(0);
    await act(async () => finish());
    await settle();
    expect(within(runRow(3), "Cancel workflow")!.disabled).toBe(false);

    render(<GithubActions />, fakeData({ workflowRuns: runs, repoSettings: { archived: true } as GithubRepoSettings }));
    await settle();
    const rerun = within(runRow(2), "Re-run workflow")!;
    expect(rerun.disabled).toBe(true);
    expect(rerun.title).toBe("Repository is archived");
  });

  it("shows the fetch error, or the empty text", async () => {
    render(<GithubActions />, fakeData({ workflowRunsError: "Bad credentials" }));
    await settle();
    expect(text()).toContain("Bad credentials");
    render(<GithubActions />, fakeData({}));
    await settle();
    expect(text()).toContain("No workflow runs found");
  });

  it("expands a run to its jobs; a planned job is faded and has no logs; logs open beside the list", async () => {
    const jobs = [
      job(11, "build"),
      job(12, "test", { conclusion: "failure", steps: [{ name: "Run tests", number: 1, status: "completed", conclusion: "failure", startedAt: null, completedAt: null }] }),
      job(0, "deploy", { status: "planned", conclusion: null, startedAt: null, completedAt: null, steps: [] }),
    ];
    core.get_workflow_run_detail = () => detail(2, jobs);
    core.get_workflow_job_logs = () =>
      "2024-01-02T03:04:05.1234567Z ##[group]Run npm test\n2024-01-02T03:04:06.0000000Z ##[error]boom\n\x1b[32mok\x1b[0m\n";
    render(<GithubActions />, fakeData({ workflowRuns: runs }));
    await settle();
    click(runRow(2).querySelector("button[aria-expanded]")!);
    expect(runRow(2).textContent).toContain("Loading jobs...");
    await settle();
    expect(callsOf("get_workflow_run_detail")).toEqual([{ repoPath: REPO, runId: 2 }]);
    const card = (name: string) => container.querySelector<HTMLElement>(`[data-job="${name}"]`)!;
    expect(card("build").textContent).toContain("1m 5s");
    expect(card("deploy").className).toContain("opacity-50");
    expect(within(card("deploy"), "View logs")).toBeUndefined();
    expect(card("test").className).toContain("border-red-500/30");

    click(card("test").querySelector("button[aria-expanded]")!);
    expect(card("test").querySelector('[data-step="Run tests"] span.font-bold')).toBeTruthy();

    click(within(card("test"), "View logs")!);
    await settle();
    expect(callsOf("get_workflow_job_logs")).toEqual([{ repoPath: REPO, jobId: 12 }]);
    const pane = container.querySelector('[aria-label="Job log"]')!;
    expect(pane.textContent).toContain("3 lines");
    const lines = [...pane.querySelectorAll('[data-testid="log-lines"] > div')];
    expect(lines[1].getAttribute("data-tone")).toBe("error");
    expect(lines[1].textContent).not.toContain("2024-01-02T");

    act(() => {
      for (let i = 0; i < 11; i++) window.dispatchEvent(new KeyboardEvent("keydown", { key: "+", ctrlKey: true, bubbles: true }));
    });
    expect(pane.textContent).toContain("20px");
    click(within(pane, "Close logs")!);
    expect(container.querySelector('[aria-label="Job log"]')).toBeNull();

    // Collapsing drops the jobs; expanding again asks anew.
    click(runRow(2).querySelector("button[aria-expanded]")!);
    click(runRow(2).querySelector("button[aria-expanded]")!);
    await settle();
    expect(callsOf("get_workflow_run_detail")).toHaveLength(2);
  });

  it("shows a log that cannot be fetched as its error text", async () => {
    core.get_workflow_run_detail = () => detail(2, [job(11, "build")]);
    core.get_workflow_job_logs = () => {
      throw new CommandFailure("get_workflow_job_logs", "Log expired");
    };
    render(<GithubActions />, fakeData({ workflowRuns: runs }));
    await settle();
    click(runRow(2).querySelector("button[aria-expanded]")!);
    await settle();
    click(within(container.querySelector('[data-job="build"]')!, "View logs")!);
    await settle();
    expect(container.querySelector('[aria-label="Job log"]')!.textContent).toContain("Log expired");
  });

  it("re-fetches every 10 s only while a run runs", async () => {
    vi.useFakeTimers();
    const idle = fakeData({ workflowRuns: [runs[0]] });
    render(<GithubActions />, idle);
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(idle.fetchWorkflowRuns).toHaveBeenCalledTimes(1);

    const busy = fakeData({ workflowRuns: runs });
    render(<GithubActions />, busy);
    await act(async () => vi.advanceTimersByTimeAsync(20_500));
    expect(busy.fetchWorkflowRuns).toHaveBeenCalledTimes(3);
  });

  it("dispatches a workflow with the inputs the user set, and not an untouched boolean", async () => {
    core.list_workflows = () => [
      { id: 7, name: "Deploy", path: ".github/workflows/deploy.yml", state: "active" },
      { id: 8, name: "Old", path: ".github/workflows/old.yml", state: "disabled_manually" },
    ];
    core.get_workflow_dispatch_inputs = () => [
      { name: "env", description: "Target", required: true, default: "staging", inputType: "choice", options: ["staging", "prod"] },
      { name: "dry", description: "", required: false, default: null, inputType: "boolean", options: [] },
      { name: "note", description: "", required: false, default: null, inputType: "string", options: [] },
    ];
    core.trigger_workflow_dispatch = () => null;
    const data = fakeData({ branches: [branch("main"), branch("feature/x")] });
    render(<GithubActions />, data, { status: { branch: "feature/x" } as RepoTabState["status"] });
    await settle();
    click(button("Dispatch"));
    await settle();
    const form = container.querySelector('[aria-label="Trigger Workflow"]')!;
    const workflowSelect = form.querySelector<HTMLSelectElement>('select[aria-label="Workflow"]')!;
    expect([...workflowSelect.options].map((o) => o.textContent)).toEqual(["Select a workflow...", "Deploy"]);
    expect(within(form, "Run workflow")!.disabled).toBe(true);
    expect(form.querySelector<HTMLSelectElement>('select[aria-label="Branch"]')!.value).toBe("feature/x");

    choose(workflowSelect, "7");
    await settle();
    expect(callsOf("get_workflow_dispatch_inputs")).toEqual([{ repoPath: REPO, workflowPath: ".github/workflows/deploy.yml" }]);
    expect(form.textContent).toContain("required");
    choose(form.querySelector<HTMLSelectElement>('select[aria-label="env"]')!, "prod");
    click(within(form, "Run workflow")!);
    await settle();
    expect(callsOf("trigger_workflow_dispatch")).toEqual([{ repoPath: REPO, workflowId: 7, gitRef: "feature/x", inputs: { env: "prod" } }]);
    expect(toast).toHaveBeenCalledWith("Workflow triggered", { description: "Deploy on feature/x" });
    expect(container.querySelector('[aria-label="Trigger Workflow"]')).toBeNull();

    // Picking "false" on purpose sends it.
    click(button("Dispatch"));
    await settle();
    choose(container.querySelector<HTMLSelectElement>('select[aria-label="Workflow"]')!, "7");
    await settle();
    const dry = container.querySelector<HTMLSelectElement>('select[aria-label="dry"]')!;
    expect(dry.selectedOptions[0].textContent).toBe("false");
    choose(dry, "false");
    click(button("Run workflow"));
    await settle();
    expect(callsOf("trigger_workflow_dispatch")[1].inputs).toEqual({ env: "staging", dry: "false" });
    expect(toast).toHaveBeenCalledWith("Workflow triggered", { description: "Deploy on feature/x" });
    expect(data.invalidateWorkflowRuns).toHaveBeenCalled();
  });

  it("keeps the dispatch form open when the trigger fails", async () => {
    core.list_workflows = () => [{ id: 7, name: "Deploy", path: "d.yml", state: "active" }];
    core.get_workflow_dispatch_inputs = () => [];
    core.trigger_workflow_dispatch = () => {
      throw new CommandFailure("trigger_workflow_dispatch", "Workflow does not have 'workflow_dispatch' trigger");
    };
    render(<GithubActions />, fakeData({}));
    await settle();
    click(button("Dispatch"));
    await settle();
    choose(container.querySelector<HTMLSelectElement>('select[aria-label="Workflow"]')!, "7");
    await settle();
    click(button("Run workflow"));
    await settle();
    expect(reportError).toHaveBeenCalledWith("Failed to trigger workflow", expect.anything());
    expect(container.querySelector('[aria-label="Trigger Workflow"]')).toBeTruthy();
  });
});

describe("github actions CI status panel", () => {
  it("asks for the history of the first five branches and details of failing or pending ones; current first", async () => {
    const names = ["a", "b", "c", "d", "e", "f", "g", "main"];
    const branches = names.map((n) => branch(n, { current: n === "main" }));
    const data = fakeData({ branches });
    const fetchDetailedCi = vi.fn(() => Promise.resolve(null));
    const summaries = new Map([
      ["a", "success"],
      ["b", "failure"],
      ["g", "pending"],
      ["main", "success"],
    ]);
    render(<CiStatusPanel />, data, { ciSummaryByBranch: summaries, fetchDetailedCi, status: { branch: "main" } as RepoTabState["status"] });
    await settle();
    expect(data.fetchBranchHistory).toHaveBeenCalledTimes(1);
    expect(data.fetchBranchHistory).toHaveBeenCalledWith(["a", "b", "c", "d", "e"]);
    expect(fetchDetailedCi.mock.calls.map((c: unknown[]) => c[0]).sort()).toEqual(["b", "g"]);
    const order = [...container.querySelectorAll("[data-branch]")].map((el) => el.getAttribute("data-branch"));
    expect(order).toEqual(["main", "b", "g", "a", "c", "d", "e", "f"]);
    expect(container.querySelector('[data-branch="main"]')!.textContent).toContain("current");
  });

  it("shows counts from the detailed CI and the check runs when a branch has no run details", async () => {
    const ci: CiStatus = {
      state: "failure",
      totalCount: 3,
      updatedAt: null,
      checkRuns: [
        { id: 1, name: "lint", status: "completed", conclusion: "failure", htmlUrl: null, startedAt: null, completedAt: null },
        { id: 2, name: "unit", status: "completed", conclusion: "success", htmlUrl: null, startedAt: null, completedAt: null },
        { id: 3, name: "e2e", status: "in_progress", conclusion: null, htmlUrl: null, startedAt: null, completedAt: null },
      ],
    };
    const data = fakeData({ branches: [branch("b")], runDetailsByBranch: { b: [] } });
    render(<CiStatusPanel />, data, { ciSummaryByBranch: new Map([["b", "failure"]]), detailedCiByRef: new Map([["b", ci]]) });
    await settle();
    const row = container.querySelector<HTMLElement>('[data-branch="b"]')!;
    expect(row.textContent).toContain("1 failed");
    expect(row.textContent).toContain("1 running");
    expect(row.textContent).not.toContain("passed");
    click(row.querySelector('[role="button"]')!);
    expect(row.textContent).toContain("lint");
    expect(row.textContent).toContain("e2e");
  });

  it("polls every 10 s only while a summary is pending: history, the expanded branch's details (forced), known detailed CI", async () => {
    vi.useFakeTimers();
    const fetchDetailedCi = vi.fn(() => Promise.resolve(null));
    const idle = fakeData({ branches: [branch("a")] });
    render(<CiStatusPanel />, idle, { fetchDetailedCi });
    await act(async () => vi.advanceTimersByTimeAsync(25_000));
    expect(idle.fetchBranchHistory).toHaveBeenCalledTimes(1);

    const data = fakeData({ branches: [branch("a")], runDetailsByBranch: { a: [] } });
    render(<CiStatusPanel />, data, {
      hasPendingCi: true,
      ciSummaryByBranch: new Map([["a", "pending"]]),
      detailedCiByRef: new Map([["a", { state: "pending", totalCount: 0, checkRuns: [], updatedAt: null }]]),
      fetchDetailedCi,
    });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    act(() => container.querySelector<HTMLElement>('[data-branch="a"] [role="button"]')!.click());
    fetchDetailedCi.mockClear();
    await act(async () => vi.advanceTimersByTimeAsync(10_500));
    expect(data.fetchBranchHistory).toHaveBeenLastCalledWith(["a"]);
    expect(data.fetchRunDetails).toHaveBeenCalledWith("a", true);
    expect(fetchDetailedCi).toHaveBeenCalledWith("a");
  });

  it("says when there are no branches, or that it is loading", async () => {
    render(<CiStatusPanel />, fakeData({}), { summaryLoading: true });
    await settle();
    expect(text()).toContain("Loading CI status...");
    render(<CiStatusPanel />, fakeData({}));
    await settle();
    expect(text()).toContain("No branches found");
  });

  it("expands a row, fetching its run details and showing them while they load", async () => {
    const data = fakeData({ branches: [branch("a")] });
    render(<CiStatusPanel />, data);
    await settle();
    click(container.querySelector('[data-branch="a"] [role="button"]')!);
    expect(data.fetchRunDetails).toHaveBeenCalledWith("a");
    expect(text()).toContain("Loading workflow details...");
  });
});

describe("job log line count", () => {
  it.each([
    ["one line\n", "1 line"],
    ["one\ntwo\n", "2 lines"],
  ])("%j reads %s", async (log, count) => {
    installFakeCore({ get_workflow_job_logs: () => log });
    const { container } = mount(<JobLogViewer repoPath={REPO} jobId={7} jobName="test" onClose={() => {}} />);
    await settle();
    const header = container.querySelector('[aria-label="Job log"] > div')!;
    expect([...header.querySelectorAll("span")].map((s) => s.textContent)).toEqual(["test", count]);
  });
});
