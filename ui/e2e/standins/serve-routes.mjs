// The loopback server of a stand-in that serves one part of GitHub's API alone: tokens
// checked, /user answered, every request recorded as {method, path, query, body,
// authorization} for the test to look at. `answer(method, url, body)` returns
// {status, body} (sent as JSON, or as text when it is a string), {status, text}, either with
// optional `headers`, or null for a 404. What GitHub would refuse is refused first
// (github-judge.mjs).

import { createServer } from "node:http";

import { githubRefusal } from "./github-judge.mjs";

export async function serveRoutes({ tokens = [], login = "erin-example", answer, parseJson = false }) {
  const accepted = new Set(tokens);
  const requests = [];
  const server = createServer((req, res) => {
    let raw = "";
    req.on("data", (d) => (raw += d));
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      const authorization = req.headers.authorization ?? null;
      let body = raw;
      if (parseJson) {
        try {
          body = raw ? JSON.parse(raw) : null;
        } catch {
          body = raw;
        }
      }
      requests.push({ method: req.method, path: url.pathname, query: url.search, body, authorization });
      const send = (status, value, headers = {}) => {
        const text = typeof value === "string";
        res.writeHead(status, { "Content-Type": `${text ? "text/plain" : "application/json"}; charset=utf-8`, ...headers });
        res.end(text ? value : JSON.stringify(value));
      };
      const token = authorization?.replace(/^(Bearer|token)\s+/i, "") ?? null;
      if (token === null || !accepted.has(token)) return send(401, { message: "Bad credentials", status: "401" });
      if (req.method === "GET" && url.pathname === "/user") return send(200, { login, id: 1, type: "User" });
      let parsed = raw;
      try {
        parsed = raw ? JSON.parse(raw) : null;
      } catch {
        // not JSON: judged as it came
      }
      const refused = githubRefusal(req.method, url.pathname, parsed);
      if (refused) return send(refused.status, refused.body);
      const found = answer(req.method, url, body);
      if (!found) return send(404, { message: "Not Found", status: "404" });
      send(found.status, found.text !== undefined ? found.text : found.body, found.headers);
    });
  });
  const port = await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
