// A loopback git server speaking smart HTTP through `git http-backend`, for end-to-end tests
// of clones. `hold(bytes)` makes the next pack answers stop after that many bytes until
// `release()`, so a test can look at a clone while it runs (and cancel it) without timing.

import { spawn } from "node:child_process";
import { createServer } from "node:http";

export async function startGitHttp(projectRoot) {
  let holdAt = null; // bytes of a pack answer sent before it waits; null: no waiting
  let waiting = [];
  const packRequests = [];

  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const env = {
      PATH: process.env.PATH,
      GIT_PROJECT_ROOT: projectRoot,
      GIT_HTTP_EXPORT_ALL: "1",
      GIT_CONFIG_NOSYSTEM: "1",
      HOME: projectRoot,
      REQUEST_METHOD: req.method,
      PATH_INFO: decodeURIComponent(url.pathname),
      QUERY_STRING: url.search.slice(1),
      REMOTE_ADDR: "127.0.0.1",
      CONTENT_TYPE: req.headers["content-type"] ?? "",
    };
    if (req.headers["content-length"]) env.CONTENT_LENGTH = req.headers["content-length"];
    if (req.headers["content-encoding"]) env.HTTP_CONTENT_ENCODING = req.headers["content-encoding"];
    if (req.headers["git-protocol"]) env.GIT_PROTOCOL = req.headers["git-protocol"];
    const cgi = spawn("git", ["http-backend"], { env, stdio: ["pipe", "pipe", "ignore"] });
    req.pipe(cgi.stdin);
    const pack = url.pathname.endsWith("/git-upload-pack");
    if (pack) packRequests.push(url.pathname);
    let limit = pack ? holdAt : null;

    let head = Buffer.alloc(0);
    let started = false;
    let sent = 0;
    let held = [];
    let onHold = false;
    const forward = (chunk) => {
      if (onHold) return void held.push(chunk);
      if (limit !== null && sent + chunk.length > limit) {
        const first = chunk.subarray(0, Math.max(0, limit - sent));
        if (first.length) res.write(first);
        sent += first.length;
        held.push(chunk.subarray(first.length));
        onHold = true;
        cgi.stdout.pause();
        waiting.push(() => {
          onHold = false;
          limit = null;
          for (const c of held.splice(0)) res.write(c);
          cgi.stdout.resume();
        });
        return;
      }
      sent += chunk.length;
      res.write(chunk);
    };
    cgi.stdout.on("data", (chunk) => {
      if (started) return forward(chunk);
      head = Buffer.concat([head, chunk]);
      const end = head.indexOf("\r\n\r\n");
      if (end < 0) return;
      const headers = {};
      let status = 200;
      for (const line of head.subarray(0, end).toString("latin1").split("\r\n")) {
        const colon = line.indexOf(":");
        const name = line.slice(0, colon).trim();
        const value = line.slice(colon + 1).trim();
        if (name.toLowerCase() === "status") status = Number.parseInt(value, 10);
        else headers[name] = value;
      }
      res.writeHead(status, headers);
      started = true;
      const rest = head.subarray(end + 4);
      if (rest.length) forward(rest);
    });
    cgi.stdout.on("end", () => {
      const finish = () => res.end();
      if (onHold) waiting.push(finish);
      else finish();
    });
    res.on("close", () => cgi.kill());
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    packRequests,
    /** Pack answers from now on stop after `bytes` until release(). */
    hold(bytes) {
      holdAt = bytes;
    },
    /** Lets every waiting answer go on and stops holding new ones. */
    release() {
      holdAt = null;
      for (const go of waiting.splice(0)) go();
    },
    close() {
      holdAt = null;
      for (const go of waiting.splice(0)) go();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
