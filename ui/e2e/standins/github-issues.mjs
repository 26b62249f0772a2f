// The issues part of the GitHub stand-in: a repository's issues (paged as GitHub pages them),
// one issue, its comments, edits, assignees, labels, milestones, collaborators, the
// organisation's issue types and sub-issues, in the REST shapes of GitHub's published examples.
// Writes change the state; every request is recorded by the stand-in itself.
//
// `addIssueRoutes(standIn, options)` mounts these on a stand-in from `startGithubStandIn` and
// answers the issue store (also at `standIn.state.issueStore`).

import { example } from "./github.mjs";

const daysAgo = (days) => new Date(Date.now() - days * 86_400_000).toISOString().replace(/\.\d{3}Z$/, "Z");

const user = (login) => ({ login, id: login.length, avatar_url: "", type: "User" });

/** A milestone in GitHub's shape. */
export function standInMilestone(number, title, fields = {}) {
  return { number, title, state: "open", due_on: null, open_issues: 1, closed_issues: 0, description: null, ...fields };
}

/** An issue in GitHub's REST shape, from the published example with the given fields. */
export function standInIssue(owner, repo, number, fields = {}) {
  const base = example("issue");
  const created = fields.created_at ?? daysAgo(number % 40);
  return {
    ...base,
    id: 10_000 + number,
    node_id: `I_${number}`,
    number,
    title: fields.title ?? `Issue ${number}`,
    body: fields.body ?? null,
    state: fields.state ?? "open",
    state_reason: null,
    locked: false,
    html_url: `https://github.com/${owner}/${repo}/issues/${number}`,
    url: `https://api.github.com/repos/${owner}/${repo}/issues/${number}`,
    user: user(fields.author ?? "octocat"),
    assignee: null,
    assignees: (fields.assignees ?? []).map(user),
    labels: fields.labels ?? [],
    milestone: fields.milestone ?? null,
    comments: fields.comments ?? 0,
    created_at: created,
    updated_at: fields.updated_at ?? created,
    closed_at: fields.state === "closed" ? (fields.closed_at ?? created) : null,
    closed_by: null,
    pull_request: undefined,
    type: fields.type ?? null,
    sub_issues_summary: fields.sub_issues_summary ?? null,
  };
}

/**
 * Mounts the issue routes. Options: `issues` (REST issues), `labels`, `milestones`,
 * `collaborators` (logins), `types` (issue types), `subIssues` ({number: [numbers]}),
 * `refuseMilestones` (numbers a PATCH may not set: 422, as GitHub refuses a closed or unknown one).
 */
export function addIssueRoutes(standIn, options = {}) {
  const { owner, repo } = standIn.state;
  const store = {
    issues: options.issues ?? [],
    comments: {},
    labels: options.labels ?? [],
    milestones: options.milestones ?? [],
    collaborators: options.collaborators ?? [],
    types: options.types ?? [],
    subIssues: options.subIssues ?? {},
    refuseMilestones: new Set(options.refuseMilestones ?? []),
    // While true, the projects query fails as GitHub does when it is unwell.
    refuseProjects: false,
    nextNumber: Math.max(0, ...(options.issues ?? []).map((i) => i.number)) + 1,
    nextCommentId: 50_000,
  };
  standIn.state.issueStore = store;
  const route = standIn.route;
  const repoPath = "/repos/:owner/:repo";
  const notFound = [404, { message: "Not Found", documentation_url: "https://docs.github.com/rest", status: "404" }];
  const mine = (handler) => (ctx) => (ctx.params.owner === owner && ctx.params.repo === repo ? handler(ctx) : notFound);
  const find = (n) => store.issues.find((i) => i.number === Number(n));
  const labelOf = (name) => store.labels.find((l) => l.name === name) ?? { id: 0, name, color: "ededed", description: null, default: false };

  route("GET", `${repoPath}/issues`, mine(({ query, req }) => {
    const state = query.get("state") ?? "open";
    const wanted = (query.get("labels") ?? "").split(",").filter(Boolean);
    const perPage = Math.min(100, Number(query.get("per_page") ?? 30));
    const page = Math.max(1, Number(query.get("page") ?? 1));
    const all = store.issues
      .filter((i) => state === "all" || i.state === state)
      .filter((i) => wanted.every((w) => i.labels.some((l) => l.name === w)))
      .sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at));
    const slice = all.slice((page - 1) * perPage, page * perPage);
    const headers = {};
    if (page * perPage < all.length) {
      const next = new URL(`http://${req.headers.host}/repos/${owner}/${repo}/issues`);
      for (const [k, v] of query) if (k !== "page") next.searchParams.set(k, v);
      next.searchParams.set("page", String(page + 1));
      headers.Link = `<${next}>; rel="next"`;
    }
    return [200, slice, headers];
  }));
  route("GET", `${repoPath}/issues/:number`, mine(({ params }) => {
    const issue = find(params.number);
    return issue ? [200, issue] : notFound;
  }));
  route("POST", `${repoPath}/issues`, mine(({ body, login }) => {
    if (!body?.title) return [422, { message: "Validation Failed", errors: [{ resource: "Issue", field: "title", code: "missing_field" }] }];
    const issue = standInIssue(owner, repo, store.nextNumber++, {
      title: body.title,
      body: body.body ?? null,
      author: login,
      assignees: body.assignees ?? [],
      labels: (body.labels ?? []).map(labelOf),
      created_at: new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
    });
    store.issues.push(issue);
    return [201, issue];
  }));
  route("PATCH", `${repoPath}/issues/:number`, mine(({ params, body }) => {
    const issue = find(params.number);
    if (!issue) return notFound;
    if (body && "milestone" in body && body.milestone !== null) {
      const m = store.milestones.find((x) => x.number === body.milestone);
      if (!m || store.refuseMilestones.has(body.milestone)) {
        return [422, { message: "Validation Failed", errors: [{ value: body.milestone, resource: "Issue", field: "milestone", code: "invalid" }] }];
      }
    }
    if (body && "type" in body && body.type !== null && !store.types.some((t) => t.name === body.type)) {
      return [422, { message: "Validation Failed", errors: [{ resource: "Issue", field: "type", code: "invalid" }] }];
    }
    for (const key of ["title", "body", "state"]) if (body && key in body) issue[key] = body[key];
    if (body?.state) issue.closed_at = body.state === "closed" ? new Date().toISOString() : null;
    if (body && "labels" in body) issue.labels = body.labels.map((l) => labelOf(typeof l === "string" ? l : l.name));
    if (body && "assignees" in body) issue.assignees = body.assignees.map(user);
    if (body && "milestone" in body) issue.milestone = body.milestone === null ? null : store.milestones.find((x) => x.number === body.milestone);
    if (body && "type" in body) issue.type = body.type === null ? null : store.types.find((t) => t.name === body.type);
    issue.updated_at = new Date().toISOString().replace(/\.\d{3}Z$/, "Z");
    return [200, issue];
  }));
  route("POST", `${repoPath}/issues/:number/assignees`, mine(({ params, body }) => {
    const issue = find(params.number);
    if (!issue) return notFound;
    for (const login of body?.assignees ?? []) if (!issue.assignees.some((a) => a.login === login)) issue.assignees.push(user(login));
    return [201, issue];
  }));
  route("GET", `${repoPath}/issues/:number/comments`, mine(({ params }) => [200, store.comments[params.number] ?? []]));
  route("POST", `${repoPath}/issues/:number/comments`, mine(({ params, body, login }) => {
    const issue = find(params.number);
    if (!issue) return notFound;
    const comment = {
      ...example("issue-comment"),
      id: store.nextCommentId++,
      body: body?.body ?? "",
      user: user(login),
      created_at: new Date().toISOString(),
      updated_at: new Date().toISOString(),
      html_url: `${issue.html_url}#issuecomment-${store.nextCommentId}`,
    };
    (store.comments[params.number] ??= []).push(comment);
    issue.comments += 1;
    return [201, comment];
  }));
  route("GET", `${repoPath}/issues/:number/sub_issues`, mine(({ params }) => [200, (store.subIssues[params.number] ?? []).map(find).filter(Boolean)]));
  route("GET", `${repoPath}/issues/:number/parent`, mine(({ params }) => {
    const parent = Object.entries(store.subIssues).find(([, subs]) => subs.includes(Number(params.number)));
    return parent ? [200, find(parent[0])] : notFound;
  }));
  route("GET", `${repoPath}/labels`, mine(() => [200, store.labels]));
  route("GET", `${repoPath}/milestones`, mine(() => [200, store.milestones]));
  route("GET", `${repoPath}/collaborators`, mine(() => [200, store.collaborators.map((login) => ({ ...user(login), permissions: { pull: true, push: true } }))]));
  route("GET", "/orgs/:org/issue-types", ({ params }) => (params.org === owner ? [200, store.types] : notFound));
  // GraphQL: projects, linked pull requests and the like are empty here; the collaborator query
  // is refused so the core reads the REST list.
  route("POST", "/graphql", ({ body }) => {
    const query = String(body?.query ?? "");
    if (query.includes("collaborators")) return [200, { errors: [{ message: "not served by the stand-in" }] }];
    if (store.refuseProjects && (query.includes("projectsV2") || query.includes("projectItems"))) return [502, { message: "Server Error" }];
    return [200, { data: { organization: { projectsV2: { nodes: [] } }, repository: { issue: { id: "I_x", projectItems: { nodes: [] }, timelineItems: { nodes: [] } } } } }];
  });
  return store;
}
