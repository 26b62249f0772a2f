// The pull request detail's part of the GitHub stand-in: one open pull request with a check run,
// its reviews, conversation and merge, in the REST shapes of GitHub's published examples. Writes
// change the state (a comment joins the conversation, a merge closes the pull request), and
// every request is recorded with its body for the test to read.
//
// `prDetailRoutes(state)` answers one request or returns null, so a larger stand-in can mount
// it; `startPrDetailStandIn` serves it alone on a loopback port.

import { serveRoutes } from "./serve-routes.mjs";

const OWNER = "octo";
const REPO = "demo";

export function prDetailState({ login = "erin-example", graphql = false } = {}) {
  return {
    login,
    // Whether the detail's GraphQL query is answered (else it is a 404 and the core reads REST).
    graphql,
    // What branch protection makes of the reviews, as GraphQL's reviewDecision says it.
    reviewDecision: null,
    // "METHOD /path" → an answer that replaces the usual one (a refusal, a proxy's page).
    overrides: {},
    pr: {
      number: 42,
      title: "Add a response cache",
      body: "Caches answers for a minute.\n\nCloses #7",
      state: "open",
      draft: false,
      merged: false,
      merged_at: null,
      closed_at: null,
      html_url: `https://github.com/${OWNER}/${REPO}/pull/42`,
      created_at: "2024-05-01T12:00:00Z",
      updated_at: "2024-05-02T09:30:00Z",
      user: { login, avatar_url: "" },
      head: { ref: "feature/cache", sha: "6dcb09b5b57875f334f61aebed695e2e4193db5e" },
      base: { ref: "main", sha: "9c2ae1e5f7c1cb5de7ea3c1a6a0a9e9c1c2f1e0b" },
      labels: [
        { name: "enhancement", color: "a2eeef" },
        { name: "odd colour", color: "red;background:url(https://x.invalid/)" },
      ],
      assignees: [],
      requested_reviewers: [{ login: "bo-reviewer", avatar_url: "" }],
      milestone: { number: 3, title: "v1.0" },
      mergeable: true,
      mergeable_state: "clean",
      auto_merge: null,
      additions: 120,
      deletions: 8,
      changed_files: 4,
      comments: 1,
    },
    checkRuns: [
      {
        id: 4001,
        name: "build",
        status: "completed",
        conclusion: "success",
        html_url: `https://github.com/${OWNER}/${REPO}/runs/4001`,
        started_at: "2024-05-02T09:31:00Z",
        completed_at: "2024-05-02T09:33:05Z",
      },
    ],
    reviews: [],
    comments: [
      {
        id: 9001,
        user: { login: "bo-reviewer", avatar_url: "" },
        body: "Could the minute be a setting?",
        created_at: "2024-05-02T10:00:00Z",
        updated_at: "2024-05-02T10:00:00Z",
        html_url: `https://github.com/${OWNER}/${REPO}/pull/42#issuecomment-9001`,
      },
    ],
    nextId: 9100,
  };
}

/** A reviewer approves on GitHub (no command of the detail submits reviews). */
export function approveOnGithub(state, reviewer = "bo-reviewer") {
  state.reviews.push({
    id: state.nextId++,
    user: { login: reviewer, avatar_url: "" },
    state: "APPROVED",
    body: "Looks good to me.",
    submitted_at: "2024-05-02T11:00:00Z",
    html_url: `https://github.com/${OWNER}/${REPO}/pull/42#pullrequestreview-1`,
  });
  state.pr.requested_reviewers = [];
}

const repoSettings = {
  id: 1296269,
  name: REPO,
  full_name: `${OWNER}/${REPO}`,
  owner: { login: OWNER },
  private: false,
  visibility: "public",
  description: "A demo",
  default_branch: "main",
  archived: false,
  allow_merge_commit: true,
  allow_squash_merge: true,
  allow_rebase_merge: true,
  allow_auto_merge: false,
  delete_branch_on_merge: true,
  merge_commit_title: "MERGE_MESSAGE",
  merge_commit_message: "PR_TITLE",
  squash_merge_commit_title: "COMMIT_OR_PR_TITLE",
  squash_merge_commit_message: "COMMIT_MESSAGES",
  permissions: { admin: true, push: true, pull: true },
};

const upper = (word) => (word ? String(word).toUpperCase() : null);

/** The pull request as GraphQL's `pullRequest` node, from the stand-in's REST-shaped state. */
function graphqlPullRequest(state) {
  const pr = state.pr;
  return {
    number: pr.number,
    title: pr.title,
    body: pr.body,
    state: pr.merged ? "MERGED" : upper(pr.state),
    isDraft: pr.draft,
    headRefName: pr.head.ref,
    baseRefName: pr.base.ref,
    url: pr.html_url,
    createdAt: pr.created_at,
    updatedAt: pr.updated_at,
    additions: pr.additions,
    deletions: pr.deletions,
    changedFiles: pr.changed_files,
    mergedAt: pr.merged_at,
    closedAt: pr.closed_at,
    mergeable: pr.mergeable === null ? "UNKNOWN" : pr.mergeable ? "MERGEABLE" : "CONFLICTING",
    mergeStateStatus: upper(pr.mergeable_state) ?? "UNKNOWN",
    reviewDecision: state.reviewDecision,
    author: { login: pr.user.login },
    autoMergeRequest: null,
    labels: { nodes: pr.labels.map(({ name, color }) => ({ name, color })) },
    comments: {
      totalCount: state.comments.length,
      nodes: state.comments.map((c) => ({ databaseId: c.id, author: { login: c.user.login }, body: c.body, createdAt: c.created_at, updatedAt: c.updated_at, url: c.html_url })),
    },
    assignees: { nodes: pr.assignees.map((a) => ({ login: a.login, avatarUrl: a.avatar_url ?? "" })) },
    reviewRequests: { nodes: pr.requested_reviewers.map((u) => ({ requestedReviewer: { login: u.login, avatarUrl: u.avatar_url ?? "" } })) },
    milestone: pr.milestone,
    closingIssuesReferences: { nodes: [] },
    reviews: {
      nodes: state.reviews.map((r) => ({ databaseId: r.id, author: { login: r.user.login }, state: r.state, body: r.body, submittedAt: r.submitted_at, url: r.html_url, comments: { nodes: [] } })),
    },
    commits: {
      nodes: [
        {
          commit: {
            statusCheckRollup: {
              state: "SUCCESS",
              contexts: {
                nodes: state.checkRuns.map((r) => ({
                  databaseId: r.id,
                  name: r.name,
                  status: upper(r.status),
                  conclusion: upper(r.conclusion),
                  detailsUrl: r.html_url,
                  startedAt: r.started_at,
                  completedAt: r.completed_at,
                })),
              },
            },
          },
        },
      ],
    },
  };
}

/** One pull request's GraphQL query (the detail's, or the pull request with its CI), or null for any other. */
function graphqlRoutes(state, body) {
  const query = typeof body?.query === "string" ? body.query : "";
  // The pull request's own queries read its last commit's checks; the project and list queries do not.
  if (!query.includes("pullRequest(number:") || !query.includes("statusCheckRollup")) return null;
  // A field GitHub's schema does not have never reaches here: serve-routes refuses it first.
  if (body?.variables?.number !== state.pr.number) return { status: 200, body: { data: { repository: { pullRequest: null } } } };
  return { status: 200, body: { data: { repository: { pullRequest: graphqlPullRequest(state) } } } };
}

/** Answers {status, body} for the detail's requests, or null for any other. */
export function prDetailRoutes(state, { method, path, body }) {
  const override = state.overrides[`${method} ${path}`];
  if (override) return override;
  if (method === "POST" && path === "/graphql") return state.graphql ? graphqlRoutes(state, body) : null;
  const base = `/repos/${OWNER}/${REPO}`;
  if (!path.startsWith(base)) return null;
  const rest = path.slice(base.length);
  const n = state.pr.number;
  if (method === "GET" && rest === "") return { status: 200, body: repoSettings };
  if (method === "GET" && rest === "/pulls") {
    return { status: 200, body: state.pr.state === "open" ? [state.pr] : [] };
  }
  if (method === "GET" && rest === `/pulls/${n}`) return { status: 200, body: state.pr };
  if (method === "GET" && /^\/commits\/[^/]+\/check-runs$/.test(rest)) {
    return { status: 200, body: { total_count: state.checkRuns.length, check_runs: state.checkRuns } };
  }
  if (method === "GET" && rest === `/pulls/${n}/reviews`) return { status: 200, body: state.reviews };
  if (method === "GET" && rest === `/pulls/${n}/comments`) return { status: 200, body: [] };
  if (method === "GET" && rest === `/issues/${n}/comments`) return { status: 200, body: state.comments };
  if (method === "POST" && rest === `/issues/${n}/comments`) {
    const comment = {
      id: state.nextId++,
      user: { login: state.login, avatar_url: "" },
      body: body?.body ?? "",
      created_at: new Date().toISOString(),
      updated_at: new Date().toISOString(),
      html_url: `https://github.com/${OWNER}/${REPO}/pull/${n}#issuecomment-${state.nextId}`,
    };
    state.comments.push(comment);
    state.pr.comments = state.comments.length;
    return { status: 201, body: comment };
  }
  if (method === "PUT" && rest === `/pulls/${n}/merge`) {
    if (state.pr.state !== "open") return { status: 405, body: { message: "Pull Request is not mergeable" } };
    const now = new Date().toISOString();
    Object.assign(state.pr, { state: "closed", merged: true, merged_at: now, closed_at: now, mergeable: null, mergeable_state: "unknown" });
    return { status: 200, body: { sha: "e5bd3914e2e596debea16f433f57875b5b90bcd6", merged: true, message: "Pull Request successfully merged" } };
  }
  if (method === "PATCH" && rest === `/issues/${n}`) {
    // GitHub's issue edit: a field left out stays, a null milestone removes it.
    for (const key of ["title", "body", "state", "labels", "assignees"]) {
      if (body && key in body) state.pr[key] = key === "labels" ? body.labels.map((name) => ({ name, color: "ededed" })) : body[key];
    }
    if (body && "milestone" in body) state.pr.milestone = body.milestone === null ? null : { number: body.milestone, title: `#${body.milestone}` };
    return { status: 200, body: { ...state.pr, pull_request: { url: state.pr.html_url } } };
  }
  const job = state.checkRuns.find((r) => rest === `/actions/jobs/${r.id}` || rest === `/actions/jobs/${r.id}/logs`);
  if (method === "GET" && job && rest.endsWith("/logs")) {
    return { status: 200, text: "##[group]Run npm test\n12 tests passed\nwarning: slow test\n##[endgroup]\n" };
  }
  if (method === "GET" && job) {
    return {
      status: 200,
      body: {
        ...job,
        steps: [
          { name: "Set up job", number: 1, status: "completed", conclusion: "success", started_at: job.started_at, completed_at: "2024-05-02T09:31:04Z" },
          { name: "Run npm test", number: 2, status: "completed", conclusion: "success", started_at: "2024-05-02T09:31:04Z", completed_at: job.completed_at },
        ],
      },
    };
  }
  if (method === "GET" && ["/collaborators", "/labels", "/milestones", "/issues"].includes(rest)) {
    return { status: 200, body: [] };
  }
  return null;
}

/** The detail's routes alone on a loopback port: {base, state, requests, close}. */
export async function startPrDetailStandIn({ tokens = [], login = "erin-example", graphql = false } = {}) {
  const state = prDetailState({ login, graphql });
  const answer = (method, url, body) => prDetailRoutes(state, { method, path: url.pathname, body });
  const served = await serveRoutes({ tokens, login, answer, parseJson: true });
  return { ...served, state };
}
