// A loopback stand-in of the AI service for end-to-end tests: the model list that a key check
// asks for, and the Messages API in the shape the core reads (content blocks and usage counts).
// It keeps every request it was sent, headers and parsed body, for the test to look at.
//
//   const ai = await startAiStandIn({ keys: ["sk-good"] });
//   ... KORVANE_ANTHROPIC_BASE_URL: ai.base ...
//   ai.reply = (body) => "feat: a message";   // the text of the next answers
//   ai.rawAnswer = () => '{"content":[{"ty';   // or a 200 body sent as it is (null: none)
//   ai.requests                               // [{method, path, headers, body}]
//   await ai.close();

import { createServer } from "node:http";

function send(res, status, body) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(body));
}

const authError = (message) => ({ type: "error", error: { type: "authentication_error", message } });

/**
 * Starts the stand-in on 127.0.0.1 at a free port. `keys` are the API keys it accepts; any other
 * key is answered 401, as the service answers a wrong one. `usage` are the counts each answer
 * reports.
 */
export async function startAiStandIn({
  keys = [],
  usage = { input_tokens: 1200, output_tokens: 80, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 },
} = {}) {
  const accepted = new Set(keys);
  const standIn = {
    base: "",
    requests: [],
    /** The answer text for a Messages request, from its parsed body. */
    reply: () => "Stand-in answer",
    /** When set, the exact text of a Messages answer's 200 body, in place of the JSON built from `reply`. */
    rawAnswer: null,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };

  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      let body;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = text;
      }
      const path = new URL(req.url, "http://stand-in").pathname;
      standIn.requests.push({ method: req.method, path, headers: req.headers, body });

      const key = req.headers["x-api-key"];
      if (!accepted.has(key)) return send(res, 401, authError("invalid x-api-key"));

      if (req.method === "GET" && path === "/v1/models") {
        return send(res, 200, {
          data: [{ type: "model", id: "claude-haiku-4-5", display_name: "Claude Haiku 4.5", created_at: "2025-10-01T00:00:00Z" }],
          has_more: false,
          first_id: "claude-haiku-4-5",
          last_id: "claude-haiku-4-5",
        });
      }
      if (req.method === "POST" && path === "/v1/messages") {
        if (standIn.rawAnswer) {
          res.writeHead(200, { "Content-Type": "application/json" });
          return res.end(standIn.rawAnswer(body));
        }
        return send(res, 200, {
          id: `msg_standin_${standIn.requests.length}`,
          type: "message",
          role: "assistant",
          model: body?.model ?? "claude-haiku-4-5",
          content: [{ type: "text", text: standIn.reply(body) }],
          stop_reason: "end_turn",
          stop_sequence: null,
          usage,
        });
      }
      send(res, 404, { type: "error", error: { type: "not_found_error", message: `no ${req.method} ${path}` } });
    });
  });

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  standIn.base = `http://127.0.0.1:${server.address().port}`;
  return standIn;
}
