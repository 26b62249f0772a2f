// The GraphQL judge of the C++ tests, one long-lived child per test process: each line on
// stdin is a request body as the program sent it ({"query", "variables"}); each answer on
// stdout is one line {"errors": [...]} in GitHub's shape, empty when GitHub would run the
// request. Argument: the page's node_modules folder.
import { createInterface } from "node:readline";

import { githubDescriptions } from "./github_schema.mjs";

const [nodeModules] = process.argv.slice(2);
const { graphqlErrors } = githubDescriptions(nodeModules);

for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
  let errors;
  try {
    errors = graphqlErrors(JSON.parse(line));
  } catch (error) {
    errors = [{ message: `Problems parsing JSON: ${error.message}` }];
  }
  process.stdout.write(JSON.stringify({ errors }) + "\n");
}
