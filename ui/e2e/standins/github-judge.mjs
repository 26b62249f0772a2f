// What the GitHub stand-ins refuse as GitHub would, whatever they were told to answer: a
// GraphQL request GitHub's published schema rejects (200 with GitHub's `errors`) and a REST
// method and path GitHub's published description does not have (404). Each refusal is also
// printed and kept; under the test runner a file whose stand-ins refused anything fails at
// its end, so a document or path only a stand-in accepts cannot pass unseen.

import { after } from "node:test";

import { githubDescriptions } from "../../../tests/support/github_schema.mjs";

let descriptions = null;
const judge = () => (descriptions ??= githubDescriptions());

const refusals = [];

/**
 * GitHub's answer {status, body} to a request it would refuse, or null when GitHub would
 * take it. `body` is the parsed JSON body (GraphQL's {query, variables}).
 */
export function githubRefusal(method, path, body) {
  let answer;
  let errors;
  if (path === "/graphql") {
    if (method !== "POST") return null;
    errors = judge().graphqlErrors(body);
    if (errors.length === 0) return null;
    answer = { status: 200, body: { errors } };
  } else {
    if (judge().restListed(method, path)) return null;
    errors = [{ message: `GitHub's REST description has no ${method} ${path}` }];
    answer = { status: 404, body: { message: "Not Found", documentation_url: "https://docs.github.com/rest", status: "404" } };
  }
  refusals.push({ method, path, errors });
  console.error(`GitHub stand-in: GitHub would refuse ${method} ${path}:\n` + errors.map((e) => `  ${e.message}`).join("\n"));
  return answer;
}

// Under the test runner: the file fails when a stand-in refused anything.
if (process.env.NODE_TEST_CONTEXT) {
  after(() => {
    if (refusals.length > 0) {
      const lines = refusals.map((r) => `${r.method} ${r.path}: ${r.errors.map((e) => e.message).join("; ")}`);
      throw new Error(`GitHub would refuse what the program sent:\n${lines.join("\n")}`);
    }
  });
}
