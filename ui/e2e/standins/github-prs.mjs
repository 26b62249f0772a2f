// Pull requests for the GitHub stand-in: the list with CI (GraphQL, as the core asks first), the
// REST reads it falls back to, creation and merge. Writes change the state; every request is
// recorded with its parsed body so a test can check what the core sent.
//
// `registerPrRoutes(state)` answers a request or returns false; `startPrStandIn()` serves it on
// its own loopback port for tests that need nothing else, refusing first what GitHub would
// refuse (github-judge.mjs).

import { createServer } from "node:http";

import { githubRefusal } from "./github-judge.mjs";

const NOW = Date.parse("2026-03-02T10:00:00Z");
const iso = (hoursAgo) => new Date(NOW - hoursAgo * 3_600_000).toISOString().replace(".000", "");

/** A pull request in the stand-in's own form; rendered as GraphQL nodes or REST values. */
export function standInPr(number, fields = {}) {
  return {
    number,
    title: `Pull request ${number}`,
    body: "",
    state: "open", // open | closed | merged
    draft: false,
    head: `feature/pr-${number}`,
    base: "main",
    author: "octocat",
    createdAt: iso(number),
    updatedAt: iso(number / 2),
    mergedAt: null,
    closedAt: null,
    labels: [],
    comments: 0,
    assignees: [],
    reviewDecision: null,
    ci: null, // SUCCESS | FAILURE | PENDING | null
    ...fields,
  };
}

function graphqlNode(pr, owner, name) {
  return {
    number: pr.number,
    title: pr.title,
    body: pr.body,
    state: pr.state === "merged" ? "MERGED" : pr.state.toUpperCase(),
    isDraft: pr.draft,
    headRefName: pr.head,
    baseRefName: pr.base,
    url: `https://github.com/${owner}/${name}/pull/${pr.number}`,
    createdAt: pr.createdAt,
    updatedAt: pr.updatedAt,
    mergedAt: pr.mergedAt,
    closedAt: pr.closedAt,
    additions: 12,
    deletions: 3,
    changedFiles: 2,
    reviewDecision: pr.reviewDecision,
    author: { login: pr.author },
    labels: { nodes: pr.labels },
    comments: { totalCount: pr.comments },
    assignees: { nodes: pr.assignees.map((login) => ({ login, avatarUrl: `https://avatars.githubusercontent.com/${login}` })) },
    mergeable: "MERGEABLE",
    headRef: pr.ci ? { target: { statusCheckRollup: { state: pr.ci } } } : null,
  };
}

/** A head commit of its own per pull request, so its checks can be told apart. */
const headSha = (pr) => String(pr.number).padStart(40, "a");

function restValue(pr, owner, name) {
  const user = (login) => ({ login, id: 1, avatar_url: `https://avatars.githubusercontent.com/${login}`, type: "User" });
  return {
    url: `https://api.github.com/repos/${owner}/${name}/pulls/${pr.number}`,
    html_url: `https://github.com/${owner}/${name}/pull/${pr.number}`,
    number: pr.number,
    state: pr.state === "open" ? "open" : "closed",
    title: pr.title,
    body: pr.body,
    draft: pr.draft,
    user: user(pr.author),
    labels: pr.labels.map((l, i) => ({ id: i + 1, name: l.name, color: l.color, default: false })),
    assignees: pr.assignees.map(user),
    requested_reviewers: [],
    milestone: null,
    created_at: pr.createdAt,
    updated_at: pr.updatedAt,
    closed_at: pr.closedAt,
    merged_at: pr.mergedAt,
    head: { label: `${owner}:${pr.head}`, ref: pr.head, sha: headSha(pr) },
    base: { label: `${owner}:${pr.base}`, ref: pr.base, sha: "6dcb09b5b57875f334f61aebed695e2e4193db5e" },
    mergeable: pr.state === "open" ? true : null,
    mergeable_state: pr.state === "open" ? "clean" : "unknown",
    merged: pr.state === "merged",
    comments: pr.comments,
    additions: 12,
    deletions: 3,
    changed_files: 2,
    auto_merge: null,
  };
}

/**
 * The pull requests' state and its request handler. `prs`: the starting list (standInPr);
 * `owner`/`name`: the repository the core's remote names.
 */
export function prState({ owner = "octo", name = "demo", prs = [], login = "octocat" } = {}) {
  const state = { owner, name, login, prs: [...prs], requests: [], created: [], merged: [] };
  const repoPath = `/repos/${owner}/${name}`;

  state.handle = (req, url, body, json) => {
    state.requests.push({ method: req.method, path: url.pathname, query: url.search.slice(1), body });
    if (req.method === "GET" && url.pathname === "/user") return json(200, { login, id: 1, type: "User" }), true;
    if (req.method === "POST" && url.pathname === "/graphql") {
      const query = String(body?.query ?? "");
      if (!query.includes("pullRequests(")) return json(200, { data: null, errors: [{ message: "Not served by the stand-in" }] }), true;
      const wanted = query.includes("states: [OPEN]")
        ? (pr) => pr.state === "open"
        : query.includes("states: [CLOSED, MERGED]")
          ? (pr) => pr.state !== "open"
          : () => true;
      // GitHub answers at most `first` nodes, most recently updated first when asked so.
      const first = Number(/pullRequests\(first: (\d+)/.exec(query)?.[1] ?? Infinity);
      let chosen = state.prs.filter(wanted);
      if (query.includes("orderBy: {field: UPDATED_AT, direction: DESC}")) chosen = [...chosen].sort((a, b) => Date.parse(b.updatedAt) - Date.parse(a.updatedAt));
      const nodes = chosen.slice(0, first).map((pr) => graphqlNode(pr, owner, name));
      return json(200, { data: { repository: { pullRequests: { nodes } } } }), true;
    }
    if (req.method === "GET" && url.pathname === repoPath) {
      return (
        json(200, {
          id: 1296269,
          name,
          full_name: `${owner}/${name}`,
          owner: { login: owner, id: 1, type: "User" },
          private: false,
          html_url: `https://github.com/${owner}/${name}`,
          default_branch: "main",
          archived: false,
          allow_merge_commit: true,
          allow_squash_merge: true,
          allow_rebase_merge: true,
          allow_auto_merge: false,
          delete_branch_on_merge: false,
          permissions: { admin: true, push: true, pull: true },
        }),
        true
      );
    }
    if (req.method === "GET" && url.pathname === `${repoPath}/pulls`) {
      const s = url.searchParams.get("state") ?? "open";
      const list = state.prs.filter((pr) => s === "all" || (s === "open" ? pr.state === "open" : pr.state !== "open"));
      return json(200, list.map((pr) => restValue(pr, owner, name))), true;
    }
    if (req.method === "POST" && url.pathname === `${repoPath}/pulls`) {
      if (!body?.title || !body?.head || !body?.base) return json(422, { message: "Validation Failed" }), true;
      const number = Math.max(0, ...state.prs.map((p) => p.number)) + 1;
      const pr = standInPr(number, {
        title: body.title,
        body: body.body ?? "",
        head: body.head,
        base: body.base,
        draft: body.draft === true,
        author: login,
        createdAt: iso(0),
        updatedAt: iso(0),
      });
      state.prs.unshift(pr);
      state.created.push(body);
      return json(201, restValue(pr, owner, name)), true;
    }
    // What a pull request's detail reads next to the pull request itself.
    const runs = new RegExp(`^${repoPath}/commits/([^/]+)/check-runs$`).exec(url.pathname);
    if (req.method === "GET" && runs) {
      const pr = state.prs.find((p) => headSha(p) === runs[1]);
      const conclusion = { SUCCESS: "success", FAILURE: "failure" }[pr?.ci] ?? null;
      const check_runs = pr?.ci
        ? [{ id: 4000 + pr.number, name: "build", status: conclusion ? "completed" : "in_progress", conclusion, started_at: pr.updatedAt, completed_at: conclusion ? pr.updatedAt : null, html_url: `https://github.com/${owner}/${name}/runs/${4000 + pr.number}` }]
        : [];
      return json(200, { total_count: check_runs.length, check_runs }), true;
    }
    const lists = new RegExp(`^${repoPath}/(?:pulls/\\d+/(?:reviews|comments)|issues/\\d+/comments|collaborators|labels|milestones|issues)$`);
    if (req.method === "GET" && lists.test(url.pathname)) return json(200, []), true;
    const one = new RegExp(`^${repoPath}/pulls/(\\d+)(/merge)?$`).exec(url.pathname);
    if (one) {
      const pr = state.prs.find((p) => p.number === Number(one[1]));
      if (!pr) return json(404, { message: "Not Found" }), true;
      if (req.method === "GET" && !one[2]) return json(200, restValue(pr, owner, name)), true;
      if (req.method === "PUT" && one[2]) {
        if (pr.state !== "open") return json(405, { message: "Pull Request is not mergeable" }), true;
        pr.state = "merged";
        pr.mergedAt = iso(0);
        pr.closedAt = iso(0);
        state.merged.push({ number: pr.number, ...body });
        return json(200, { sha: "6dcb09b5b57875f334f61aebed695e2e4193db5e", merged: true, message: "Pull Request successfully merged" }), true;
      }
    }
    return false;
  };
  return state;
}

/** `prState` served on its own loopback port: {base, state, close}. Anything else is 404. */
export async function startPrStandIn(options = {}) {
  const state = prState(options);
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      const text = Buffer.concat(chunks).toString("utf8");
      let body;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = text;
      }
      const json = (status, value) => {
        res.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
        res.end(JSON.stringify(value));
      };
      const refused = githubRefusal(req.method, url.pathname, body);
      if (refused) {
        state.requests.push({ method: req.method, path: url.pathname, query: url.search.slice(1), body, refused: true });
        return json(refused.status, refused.body);
      }
      if (!state.handle(req, url, body, json)) json(404, { message: "Not Found" });
    });
  });
  const port = await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
  return { base: `http://127.0.0.1:${port}`, state, close: () => new Promise((resolve) => server.close(resolve)) };
}
