"""The loopback GitHub the benchmarks share. By hand only.

    with GithubStandin(get=answer_get, post=answer_post) as github:
        ...  # korvane started from here on reads KORVANE_GITHUB_API_URL = github.base

A threaded HTTP/1.1 server on 127.0.0.1 (a free port) that answers as GitHub's API does on
the points every benchmark needs alike: a request without `Authorization: Bearer <token>` is
401 {"message": "Bad credentials"}; answers carry Content-Length and, with a body, a JSON content type;
Nagle's algorithm is off, because headers and body leave in two writes and the second would
wait for the client's delayed acknowledgement (~40 ms), a stall GitHub's servers do not add.
What each benchmark serves is its own: `get` and `post` take an Exchange and return an
Answer, or None for 404 {"message": "Not Found"}. While the stand-in runs, KORVANE_GITHUB_API_URL
and GITHUB_TOKEN name it for `korvane --serve` started after it.

It counts what a benchmark checks: every request's method and target, every answer's
status, the bytes it sent (status lines, headers and bodies) and the most requests it was
answering at once (with `latency`, each answer waits that long first, as a distant server
would).
"""

import json
import os
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOKEN = "ghp_bench_token_not_secret"


@dataclass
class Answer:
    status: int = 200
    body: object = b""  # bytes as they are, anything else written out as JSON
    headers: dict = field(default_factory=dict)


class Exchange:
    """One request as a benchmark's handler sees it."""

    def __init__(self, handler: BaseHTTPRequestHandler):
        self.method = handler.command
        self.target = handler.path
        self.path, _, self.query = handler.path.partition("?")
        self.headers = handler.headers
        self.rfile = handler.rfile
        self.length = int(handler.headers.get("Content-Length", "0"))

    def body(self) -> bytes:
        return self.rfile.read(self.length) if self.length else b""

    def param(self, name: str, default=None):
        for part in self.query.split("&"):
            key, _, value = part.partition("=")
            if key == name:
                return value
        return default


def not_found():
    return Answer(404, {"message": "Not Found"})


class GithubStandin:
    def __init__(self, get=None, post=None, token: str = TOKEN, latency: float = 0.0):
        self.token = token
        self.latency = latency
        self._answer = {"GET": get, "POST": post}
        self.lock = threading.Lock()
        self.requests = []  # (method, target), in order
        self.statuses = []
        self.sent = 0
        self.in_flight = 0
        self.most_in_flight = 0
        self.base = ""
        self._server = None
        self._env = {}

    # --- counters -----------------------------------------------------------------------

    def mark(self):
        """Where the counters stand now; pass it to since()."""
        with self.lock:
            return len(self.requests), len(self.statuses), self.sent

    def since(self, mark):
        """The requests, the statuses of the answers and the bytes sent after `mark`."""
        requests, statuses, sent = mark
        with self.lock:
            return list(self.requests[requests:]), list(self.statuses[statuses:]), self.sent - sent

    def reset_most_in_flight(self):
        with self.lock:
            self.most_in_flight = self.in_flight

    def count(self, method: str = None, path: str = None) -> int:
        with self.lock:
            return sum(1 for m, t in self.requests
                       if (method is None or m == method) and (path is None or t.partition("?")[0] == path))

    # --- lifetime -----------------------------------------------------------------------

    def __enter__(self):
        standin = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True

            def log_message(self, *args):
                pass

            def do_GET(self):
                standin._serve(self)

            def do_POST(self):
                standin._serve(self)

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self._server.server_address[1]}"
        for name, value in (("KORVANE_GITHUB_API_URL", self.base), ("GITHUB_TOKEN", self.token)):
            self._env[name] = os.environ.get(name)
            os.environ[name] = value
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        for name, value in self._env.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value

    # --- serving ------------------------------------------------------------------------

    def _serve(self, handler: BaseHTTPRequestHandler):
        exchange = Exchange(handler)
        with self.lock:
            self.requests.append((exchange.method, exchange.target))
            self.in_flight += 1
            self.most_in_flight = max(self.most_in_flight, self.in_flight)
        try:
            if self.latency:
                time.sleep(self.latency)
            answer_for = self._answer.get(exchange.method)
            if handler.headers.get("Authorization") != f"Bearer {self.token}":
                # The body is left unread (it may be an upload of gigabytes): the connection ends.
                answer = Answer(401, {"message": "Bad credentials"}, {"Connection": "close"})
            else:
                answer = (answer_for(exchange) if answer_for else None) or not_found()
        finally:
            with self.lock:
                self.in_flight -= 1
        body = answer.body if isinstance(answer.body, bytes) else json.dumps(answer.body).encode()
        handler.send_response(answer.status)
        headers = {"Content-Type": "application/json; charset=utf-8"} if body else {}
        headers.update(answer.headers)
        for name, value in headers.items():
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(body)))
        head = sum(len(line) for line in handler._headers_buffer) + 2
        handler.end_headers()
        if body:
            handler.wfile.write(body)
        with self.lock:
            self.statuses.append(answer.status)
            self.sent += head + len(body)
