// A loopback stand-in of the GitHub REST API for end-to-end tests and for trying the GitHub
// views by hand. Its data is built from the examples of GitHub's own REST description (the
// @octokit/openapi package), for one repository whose owner and name the caller picks. Writes
// change its state, GETs answer with ETags (and 304 to a matching If-None-Match, as GitHub
// does), and every request is recorded for the test to look at.
//
// Point a `korvane --serve` at it with KORVANE_GITHUB_API_URL=<base>, and give the repository
// an origin of https://github.com/<owner>/<repo>.git.
//
// By hand: node ui/e2e/standins/github.mjs [token]   (prints the base address)
//
// Other modules add endpoints with `standIn.route(method, pattern, handler)`; a route added
// later wins over an earlier one with the same pattern. A handler gets
// {req, url, params, query, body, state, login} and answers [status, body] or
// [status, body, headers], or a Promise of either.

import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { githubRefusal } from "./github-judge.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const DESCRIPTION = join(here, "..", "..", "node_modules", "@octokit", "openapi", "generated", "api.github.com.json");

let examplesCache = null;

/** The named examples of GitHub's REST description (read once per process). */
export function githubExamples() {
  if (!examplesCache) {
    const description = JSON.parse(readFileSync(DESCRIPTION, "utf8"));
    examplesCache = description.components?.examples ?? {};
  }
  return examplesCache;
}

/** A fresh copy of one example's value. */
export function example(name) {
  const found = githubExamples()[name];
  if (!found) throw new Error(`no GitHub example named ${name}`);
  return structuredClone(found.value);
}

// Example answers name octocat/Hello-World; the stand-in's repository is the caller's.
function renamed(value, owner, repo) {
  const text = JSON.stringify(value)
    .replaceAll("octocat/Hello-World", `${owner}/${repo}`)
    .replaceAll("/repos/octocat/", `/repos/${owner}/`);
  return JSON.parse(text);
}

const isoDaysAgo = (days, hour = 10) => {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() - days);
  d.setUTCHours(hour, 5, 9, 0);
  return d.toISOString().replace(/\.\d{3}Z$/, "Z");
};

/** The stand-in's initial data for `owner`/`repo` (an organisation unless `ownerType` says "User"). */
export function initialGithubState({ owner = "octo-org", repo = "hello-world", ownerType = "Organization", admin = true } = {}) {
  const repository = renamed(example("full-repository"), owner, repo);
  Object.assign(repository, {
    name: repo,
    full_name: `${owner}/${repo}`,
    html_url: `https://github.com/${owner}/${repo}`,
    description: "A small repository the stand-in serves",
    stargazers_count: 1520,
    watchers_count: 1520,
    subscribers_count: 42,
    forks_count: 87,
    open_issues_count: 12,
    size: 2480,
    pushed_at: isoDaysAgo(0),
    default_branch: "main",
    has_issues: true,
    archived: false,
    private: false,
    visibility: "public",
    permissions: { admin, maintain: admin, push: true, triage: true, pull: true },
  });
  repository.owner = { ...repository.owner, login: owner, type: ownerType, html_url: `https://github.com/${owner}` };

  const pr = renamed(example("pull-request"), owner, repo);
  const issue = renamed(example("issue"), owner, repo);
  const release = renamed(example("release"), owner, repo);
  const events = renamed(example("repo-events-items"), owner, repo).map((e, i) => ({ ...e, created_at: isoDaysAgo(i + 1) }));
  const actor = events[0]?.actor ?? { login: "octocat", avatar_url: "" };
  const repoRef = events[0]?.repo ?? { name: `${owner}/${repo}` };
  const event = (id, type, payload, daysAgo) => ({ id: String(id), type, actor, repo: repoRef, payload, public: true, created_at: isoDaysAgo(daysAgo) });
  events.unshift(
    event(9001, "PushEvent", {
      ref: "refs/heads/main",
      size: 2,
      distinct_size: 2,
      commits: [
        { sha: "7a8f3ac80e2ad2f6842cb86f576d4bfe2c03e300", message: "Fix the parser's handling of empty lines\n\nLonger text." },
        { sha: "883efe034920928c47fe18598c01249d1a9fdabd", message: "Add tests for the parser" },
      ],
    }, 0),
    event(9002, "PullRequestEvent", { action: "opened", number: pr.number, pull_request: pr }, 0),
    event(9003, "IssueCommentEvent", { action: "created", issue, comment: { body: "I can reproduce this on main.\nMore detail." } }, 1),
    event(9004, "IssuesEvent", { action: "opened", issue }, 1),
    event(9005, "ReleaseEvent", { action: "published", release }, 2),
  );

  const budgets = example("get_all_budgets").budgets ?? [];
  const summary = example("billing-usage-summary-report-org");
  const usage = example("billing-usage-report");
  const today = new Date();
  const day = (d) => `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-${String(d).padStart(2, "0")}`;
  const usageItems = [];
  const template = usage.usageItems?.[0] ?? {};
  for (let d = 1; d <= today.getDate(); d++) {
    usageItems.push({ ...template, date: day(d), grossAmount: 0.4 + (d % 5) * 0.35, netAmount: d > 10 ? 0.2 : 0, organizationName: owner, repositoryName: `${owner}/${repo}` });
  }

  return {
    owner,
    repo,
    repository,
    organization: { ...renamed(example("organization-full"), owner, repo), login: owner },
    languages: { TypeScript: 612340, "C++": 402112, CSS: 20110, Shell: 4120, ...example("language") },
    contributors: renamed(example("contributor-items-response-if-repository-contains-content"), owner, repo),
    events,
    releases: [release],
    pulls: [pr],
    issues: [issue],
    dependabotAlerts: [],
    rateLimit: example("rate-limit-overview"),
    budgets,
    usageSummary: summary.usageItems ?? [],
    usageItems,
    actionsBilling: { total_minutes_used: 305, total_paid_minutes_used: 0, included_minutes: 3000, minutes_used_breakdown: { UBUNTU: 205, MACOS: 100, WINDOWS: 0 } },
    sharedStorage: { days_left_in_billing_cycle: 20, estimated_paid_storage_for_month: 0, estimated_storage_for_month: 1.25 },
  };
}

function compile(pattern) {
  const names = [];
  const source = pattern.replace(/:([A-Za-z]+)/g, (_, name) => {
    names.push(name);
    return "([^/]+)";
  });
  const re = new RegExp(`^${source}$`);
  return (path) => {
    const m = re.exec(path);
    if (!m) return null;
    return Object.fromEntries(names.map((n, i) => [n, decodeURIComponent(m[i + 1])]));
  };
}

function defaultRoutes(route) {
  const repoPath = "/repos/:owner/:repo";
  const own = ({ params, state }) => params.owner === state.owner && params.repo === state.repo;
  const notFound = [404, { message: "Not Found", documentation_url: "https://docs.github.com/rest", status: "404" }];
  const mine = (handler) => (ctx) => (own(ctx) ? handler(ctx) : notFound);

  route("GET", repoPath, mine(({ state }) => [200, state.repository]));
  route("PATCH", repoPath, mine(({ state, body }) => {
    // Settings a client may change; anything else is ignored, as GitHub ignores unknown fields.
    for (const key of ["description", "homepage", "has_issues", "has_wiki", "has_projects", "archived", "default_branch",
      "allow_merge_commit", "allow_squash_merge", "allow_rebase_merge", "allow_auto_merge", "delete_branch_on_merge"]) {
      if (body && key in body) state.repository[key] = body[key];
    }
    return [200, state.repository];
  }));
  route("GET", `${repoPath}/languages`, mine(({ state }) => [200, state.languages]));
  route("GET", `${repoPath}/contributors`, mine(({ state }) => [200, state.contributors]));
  route("GET", `${repoPath}/events`, mine(({ state, query }) => [200, state.events.slice(0, Number(query.get("per_page") ?? 30))]));
  route("GET", `${repoPath}/releases`, mine(({ state }) => [200, state.releases]));
  route("GET", `${repoPath}/releases/latest`, mine(({ state }) => {
    const latest = state.releases.find((r) => !r.draft && !r.prerelease);
    return latest ? [200, latest] : notFound;
  }));
  route("POST", `${repoPath}/releases`, mine(({ state, body }) => {
    const id = Math.max(0, ...state.releases.map((r) => r.id)) + 1;
    const release = { ...state.releases[0], ...body, id, created_at: new Date().toISOString(), published_at: body?.draft ? null : new Date().toISOString() };
    state.releases.unshift(release);
    return [201, release];
  }));
  route("GET", `${repoPath}/pulls`, mine(({ state, query, url }) => {
    const wanted = query.get("state") ?? "open";
    const list = state.pulls.filter((p) => wanted === "all" || p.state === wanted);
    const perPage = Number(query.get("per_page") ?? 30);
    const page = Number(query.get("page") ?? 1);
    const pages = Math.max(1, Math.ceil(list.length / perPage));
    const headers = {};
    if (pages > 1) {
      const at = (n) => {
        const u = new URL(url);
        u.searchParams.set("page", String(n));
        return `<${u}>; rel="${n === pages ? "last" : "next"}"`;
      };
      headers.Link = page < pages ? [at(page + 1), at(pages)].join(", ") : "";
    }
    return [200, list.slice((page - 1) * perPage, page * perPage), headers];
  }));
  route("GET", `${repoPath}/dependabot/alerts`, mine(({ state }) => [200, state.dependabotAlerts]));
  route("GET", "/rate_limit", ({ state }) => [200, state.rateLimit]);
  route("GET", "/orgs/:org", ({ params, state }) =>
    params.org === state.owner && state.repository.owner.type === "Organization" ? [200, state.organization] : notFound);
  const org = (handler) => (ctx) =>
    ctx.params.org === ctx.state.owner && ctx.state.repository.owner.type === "Organization" ? handler(ctx) : notFound;
  route("GET", "/orgs/:org/settings/billing/actions", org(({ state }) => [200, state.actionsBilling]));
  route("GET", "/orgs/:org/settings/billing/shared-storage", org(({ state }) => [200, state.sharedStorage]));
  route("GET", "/organizations/:org/settings/billing/budgets", org(({ state }) => [200, { budgets: state.budgets }]));
  route("GET", "/organizations/:org/settings/billing/usage/summary", org(({ state }) => [200, { usageItems: state.usageSummary }]));
  route("GET", "/organizations/:org/settings/billing/usage", org(({ state }) => [200, { usageItems: state.usageItems }]));
}

/**
 * Starts the stand-in on a free loopback port. `tokens` are the tokens it accepts; any other
 * gets 401 ("Bad credentials"), as GitHub answers a bad or expired token. Answers {base,
 * requests, state, route, close}; `requests` holds {method, path, query, authorization,
 * conditional, status, body}. `routes` are more endpoints kept in modules of their own, asked
 * first (each `(ctx) => boolean`, true when it answered; ctx: req, res, url, authorized, json).
 */
export async function startGithubStandIn({ tokens = [], login = "erin-example", routes: extra = [], ...repoOptions } = {}) {
  const accepted = new Set(tokens);
  const requests = [];
  const state = initialGithubState(repoOptions);
  const routes = [];
  const route = (method, pattern, handler) => routes.unshift({ method, match: compile(pattern), handler });
  defaultRoutes(route);

  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", async () => {
      const url = new URL(req.url, "http://127.0.0.1");
      const authorization = req.headers.authorization ?? null;
      const text = Buffer.concat(chunks).toString("utf8");
      let body;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = text;
      }
      const entry = {
        method: req.method,
        path: url.pathname,
        query: url.search,
        authorization,
        conditional: typeof req.headers["if-none-match"] === "string",
        status: 0,
        body,
      };
      requests.push(entry);
      const send = (status, answer, headers = {}) => {
        entry.status = status;
        res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", ...headers });
        res.end(answer === undefined ? "" : JSON.stringify(answer));
      };
      const token = authorization?.replace(/^(Bearer|token)\s+/i, "") ?? null;
      if (token === null || !accepted.has(token)) {
        return send(401, { message: "Bad credentials", documentation_url: "https://docs.github.com/rest", status: "401" });
      }
      if (req.method === "GET" && url.pathname === "/user") return send(200, { login, id: 1, name: "Erin Example", type: "User" });
      const refused = githubRefusal(req.method, url.pathname, body);
      if (refused) return send(refused.status, refused.body);
      if (extra.some((handler) => handler({ req, res, url, authorized: true, json: send }))) return;
      for (const r of routes) {
        if (r.method !== req.method) continue;
        const params = r.match(url.pathname);
        if (!params) continue;
        try {
          const [status, answer, headers = {}] = await r.handler({ req, url, params, query: url.searchParams, body, state, login });
          if (req.method === "GET" && status === 200) {
            const etag = `"${createHash("sha1").update(JSON.stringify(answer)).digest("hex")}"`;
            if (req.headers["if-none-match"] === etag) return send(304, undefined, { ETag: etag });
            return send(status, answer, { ETag: etag, ...headers });
          }
          return send(status, answer, headers);
        } catch (error) {
          return send(500, { message: String(error?.message ?? error) });
        }
      }
      send(404, { message: "Not Found", documentation_url: "https://docs.github.com/rest", status: "404" });
    });
  });
  const port = await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    state,
    route,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Started by hand: serve until interrupted.
if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const token = process.argv[2] ?? "ghp_standInToken";
  const standIn = await startGithubStandIn({ tokens: [token] });
  console.log(`GitHub stand-in on ${standIn.base} (token ${token}); repository ${standIn.state.owner}/${standIn.state.repo}`);
}
