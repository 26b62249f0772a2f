// Notification threads of one repository for the GitHub stand-in (mount with
// startGithubStandIn({ routes: [notifications.route] })): the repository's threads, marking one
// thread read, and marking all of them read. Each thread is GitHub's own example thread from its
// REST description with the test's subject, reason and state put in.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

let example = null;
function exampleThread() {
  if (!example) {
    const description = JSON.parse(readFileSync(require.resolve("@octokit/openapi/generated/api.github.com.json"), "utf8"));
    example = description.components.examples["thread-items"].value[0];
  }
  return example;
}

/**
 * `threads`: [{id (digits), reason, title, type, number (for PullRequest and Issue), unread,
 * minutesAgo}]. With `scopeless`, the list is refused as GitHub refuses a token without the
 * notifications scope. Answers {route, threads} where `threads` holds the live GitHub-shaped records.
 */
export function notificationThreads({ owner, repo, threads, scopeless = false }) {
  const api = `https://api.github.com/repos/${owner}/${repo}`;
  const kind = { PullRequest: "pulls", Issue: "issues" };
  const live = threads.map((t) => {
    const thread = structuredClone(exampleThread());
    thread.id = String(t.id);
    thread.unread = t.unread ?? true;
    thread.reason = t.reason;
    thread.updated_at = new Date(Date.now() - (t.minutesAgo ?? 5) * 60_000).toISOString().replace(/\.\d+Z$/, "Z");
    thread.subject = {
      title: t.title,
      type: t.type,
      url: kind[t.type] && t.number ? `${api}/${kind[t.type]}/${t.number}` : null,
      latest_comment_url: null,
    };
    thread.repository.name = repo;
    thread.repository.full_name = `${owner}/${repo}`;
    thread.repository.html_url = `https://github.com/${owner}/${repo}`;
    thread.repository.owner.login = owner;
    // An image the page may show under any content policy.
    thread.repository.owner.avatar_url =
      "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20'%3E%3Ccircle cx='10' cy='10' r='10' fill='%23f97316'/%3E%3C/svg%3E";
    thread.url = `https://api.github.com/notifications/threads/${t.id}`;
    return thread;
  });

  const listPath = `/repos/${owner}/${repo}/notifications`;
  const route = ({ req, res, url, authorized, json }) => {
    const isList = url.pathname === listPath;
    const one = /^\/notifications\/threads\/(\d+)$/.exec(url.pathname);
    if (!isList && !one) return false;
    req.resume();
    if (!authorized) {
      json(401, { message: "Requires authentication", status: "401" });
      return true;
    }
    if (isList && req.method === "GET" && scopeless) {
      json(403, { message: "Resource not accessible by personal access token", status: "403" });
    } else if (isList && req.method === "GET") {
      const all = url.searchParams.get("all") === "true";
      json(200, live.filter((t) => all || t.unread));
    } else if (isList && req.method === "PUT") {
      for (const t of live) t.unread = false;
      res.writeHead(205);
      res.end();
    } else if (one && req.method === "PATCH") {
      const thread = live.find((t) => t.id === one[1]);
      if (!thread) {
        json(404, { message: "Not Found", status: "404" });
      } else {
        thread.unread = false;
        res.writeHead(205);
        res.end();
      }
    } else {
      json(404, { message: "Not Found", status: "404" });
    }
    return true;
  };
  return { route, threads: live };
}
