// What a stack's pull requests need of the GitHub stand-in beyond github-prs.mjs: the list
// narrowed by `head` (the core asks branch by branch which pull request it already has) and
// a pull request's edit (the stack section written into every description after a submit).
//
// `registerStackRoutes(state)` puts both in front of a `prState` handler; `startStackStandIn()`
// serves them on their own loopback port.

import { startPrStandIn } from "./github-prs.mjs";

/**
 * GitHub names the head's repository and user on every pull request; the core tells its own
 * branches from a fork's by the repository's owner.
 */
function withHeadOwner(value, owner, name) {
  if (!value || typeof value !== "object" || !value.head) return value;
  const user = { login: owner, id: 1, type: "User" };
  return { ...value, head: { ...value.head, user, repo: { name, full_name: `${owner}/${name}`, owner: user } } };
}

/** Adds the stack routes to a `prState` state; other requests go on to its own handler. */
export function registerStackRoutes(state) {
  const inner = state.handle;
  const repoPath = `/repos/${state.owner}/${state.name}`;
  state.edited = [];
  state.handle = (req, url, body, plainJson) => {
    const json = (status, value) =>
      plainJson(status, Array.isArray(value) ? value.map((v) => withHeadOwner(v, state.owner, state.name)) : withHeadOwner(value, state.owner, state.name));
    if (req.method === "GET" && url.pathname === `${repoPath}/pulls` && url.searchParams.has("head")) {
      const [owner, ...rest] = url.searchParams.get("head").split(":");
      const branch = rest.join(":");
      if (owner !== state.owner) {
        state.requests.push({ method: req.method, path: url.pathname, query: url.search.slice(1), body });
        return json(200, []), true;
      }
      // Hide the other branches from the inner list, then let it render and record as usual.
      const all = state.prs;
      state.prs = all.filter((pr) => pr.head === branch);
      try {
        return inner(req, url, body, json);
      } finally {
        state.prs = all;
      }
    }
    const one = new RegExp(`^${repoPath}/pulls/(\\d+)$`).exec(url.pathname);
    if (req.method === "PATCH" && one) {
      const pr = state.prs.find((p) => p.number === Number(one[1]));
      if (!pr) return inner(req, url, body, json);
      for (const field of ["title", "body", "base"]) {
        if (typeof body?.[field] === "string") pr[field] = body[field];
      }
      state.edited.push({ number: pr.number, ...body });
      // The inner handler answers the edited pull request as a read; the record keeps the edit.
      const answered = inner({ method: "GET" }, url, body, json);
      const last = state.requests[state.requests.length - 1];
      last.method = "PATCH";
      last.body = body;
      return answered;
    }
    return inner(req, url, body, json);
  };
  return state;
}

/** The pull-request stand-in with the stack routes: {base, state, close}. */
export async function startStackStandIn(options = {}) {
  const served = await startPrStandIn(options);
  registerStackRoutes(served.state);
  return served;
}
