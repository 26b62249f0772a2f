// A loopback stand-in of the GitHub REST API for end-to-end tests: just the endpoints the tests
// need, each request recorded (method, path, Authorization header) for the test to look at.
// Point a `korvane --serve` at it with KORVANE_GITHUB_API_URL=<base>.

import { createServer } from "node:http";

/**
 * Starts the stand-in on a free loopback port. `tokens` are the tokens it accepts; any other
 * gets 401, as GitHub answers a bad token. `routes` are more endpoints kept in modules of their
 * own (each `(ctx) => boolean`, true when it answered; ctx: req, res, url, authorized, json).
 * Answers {base, requests, close}.
 */
export async function startGithubStandIn({ tokens = [], login = "erin-example", routes = [] } = {}) {
  const accepted = new Set(tokens);
  const requests = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const authorization = req.headers.authorization ?? null;
    requests.push({ method: req.method, path: url.pathname, authorization });
    const token = authorization?.replace(/^(Bearer|token)\s+/i, "") ?? null;
    const json = (status, body) => {
      res.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
      res.end(JSON.stringify(body));
    };
    if (req.method === "GET" && url.pathname === "/user") {
      if (token === null || !accepted.has(token)) return json(401, { message: "Bad credentials", status: "401" });
      return json(200, { login, id: 1, name: "Erin Example", type: "User" });
    }
    const authorized = token !== null && accepted.has(token);
    if (routes.some((route) => route({ req, res, url, authorized, json }))) return;
    json(404, { message: "Not Found", status: "404" });
  });
  const port = await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
