// GitHub's published descriptions as the judge of what the program sends: its GraphQL schema
// (npm @octokit/graphql-schema) and its REST description (npm @octokit/openapi), both dev
// dependencies of the page. The GitHub stand-ins of the C++ tests and of the end-to-end
// tests answer a request GitHub would refuse as GitHub does, so a document or path that only
// a stand-in accepts cannot pass unseen.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const defaultModules = fileURLToPath(new URL("../../ui/node_modules/", import.meta.url));

// graphql-js's validation messages that GitHub words differently, in GitHub's words and with
// its error codes (GitHub's GraphQL answers these with 200 and an `errors` list).
const githubWording = [
  [
    /^Cannot query field "([^"]+)" on type "([^"]+)"\./,
    (m) => ({
      message: `Field '${m[1]}' doesn't exist on type '${m[2]}'`,
      extensions: { code: "undefinedField", typeName: m[2], fieldName: m[1] },
    }),
  ],
  [
    /^Unknown argument "([^"]+)" on field "([^".]+)\.([^"]+)"\./,
    (m) => ({
      message: `Field '${m[3]}' doesn't accept argument '${m[1]}'`,
      extensions: { code: "argumentNotAccepted", name: m[3], typeName: "Field", argumentName: m[1] },
    }),
  ],
  [
    /^Field "([^"]+)" argument "([^"]+)" of type "[^"]+" is required, but it was not provided\./,
    (m) => ({
      message: `Field '${m[1]}' is missing required arguments: ${m[2]}`,
      extensions: { code: "missingRequiredArguments", className: "Field", name: m[1], arguments: m[2] },
    }),
  ],
  [
    /^Unknown type "([^"]+)"\./,
    (m) => ({
      message: `No such type ${m[1]}, so it can't be a fragment condition`,
      extensions: { code: "undefinedType", typeName: m[1] },
    }),
  ],
];

function githubError(error) {
  const locations = (error.locations ?? []).map(({ line, column }) => ({ line, column }));
  for (const [pattern, shape] of githubWording) {
    const m = pattern.exec(error.message);
    if (m) return { ...shape(m), locations };
  }
  return { message: error.message, locations };
}

function typeText(type) {
  if (type.kind === "NonNullType") return `${typeText(type.type)}!`;
  if (type.kind === "ListType") return `[${typeText(type.type)}]`;
  return type.name.value;
}

// Loads both descriptions once; `nodeModules` is the page's node_modules folder.
export function githubDescriptions(nodeModules = defaultModules) {
  const graphql = createRequire(join(nodeModules, "index.js"))("graphql");
  // The published SDL repeats two fields; the introspection result builds cleanly.
  const introspection = JSON.parse(
    readFileSync(join(nodeModules, "@octokit/graphql-schema/schema.json"), "utf8"),
  );
  const schema = graphql.buildClientSchema(introspection.data ?? introspection);
  let rest = null;

  // The errors GitHub would answer a GraphQL request body with: the document against the
  // schema, then the variables sent against the ones the operation declares (each required
  // one given, each value of its declared type, none the operation does not declare).
  // Empty when GitHub would run it.
  function graphqlErrors(body) {
    if (body === null || typeof body !== "object" || typeof body.query !== "string") {
      return [{ message: "A query attribute must be specified and must be a string." }];
    }
    let document;
    try {
      document = graphql.parse(body.query);
    } catch (error) {
      return [githubError(error)];
    }
    const invalid = graphql.validate(schema, document);
    if (invalid.length > 0) return invalid.map(githubError);

    const operations = document.definitions.filter((d) => d.kind === "OperationDefinition");
    const operation = body.operationName
      ? operations.find((o) => o.name?.value === body.operationName)
      : operations.length === 1
        ? operations[0]
        : undefined;
    if (!operation) return [{ message: "An operation name is required" }];
    const declared = operation.variableDefinitions ?? [];
    const sent = body.variables ?? {};
    if (sent === null || typeof sent !== "object" || Array.isArray(sent)) {
      return [{ message: "Variables are invalid JSON." }];
    }
    const errors = [];
    const coerced = graphql.getVariableValues(schema, declared, sent);
    for (const error of coerced.errors ?? []) {
      const name = /"\$([^"]+)"/.exec(error.message)?.[1] ?? "";
      const definition = declared.find((d) => d.variable.name.value === name);
      errors.push({
        message: definition
          ? `Variable $${name} of type ${typeText(definition.type)} was provided invalid value`
          : error.message,
        locations: (error.locations ?? []).map(({ line, column }) => ({ line, column })),
        extensions: {
          value: sent[name] ?? null,
          problems: [{ path: [], explanation: error.message }],
        },
      });
    }
    const names = new Set(declared.map((d) => d.variable.name.value));
    for (const name of Object.keys(sent)) {
      if (!names.has(name)) {
        errors.push({ message: `Variable $${name} is sent but the operation does not declare it` });
      }
    }
    return errors;
  }

  // Whether GitHub's REST description lists `method` on `path` (without its query). A
  // parameter is one path segment, except a file path or a ref (heads/main) at a path's end.
  function restListed(method, path) {
    if (!rest) rest = restTable(nodeModules);
    const segments = path.split("/");
    // GitHub's own Link headers name a repository by its id ("/repositories/1296269/issues"),
    // a route it keeps beside every /repos/{owner}/{repo} one.
    if (segments.length > 3 && segments[1] === "repositories" && /^\d+$/.test(segments[2])) {
      segments.splice(1, 2, "repos", "{owner}", "{repo}");
    }
    return (rest.get(method.toLowerCase()) ?? []).some((template) => matches(template, segments));
  }

  return { schema, graphqlErrors, restListed };
}

function restTable(nodeModules) {
  const description = JSON.parse(
    readFileSync(join(nodeModules, "@octokit/openapi/generated/api.github.com.json"), "utf8"),
  );
  const table = new Map();
  for (const [path, item] of Object.entries(description.paths)) {
    for (const method of Object.keys(item)) {
      if (!table.has(method)) table.set(method, []);
      table.get(method).push(path.split("/"));
    }
  }
  // Organisation billing for Actions and shared storage: GitHub's description no longer lists
  // them, GitHub still answers them, and the overview reads them.
  for (const legacy of ["actions", "shared-storage"]) {
    table.get("get").push(`/orgs/{org}/settings/billing/${legacy}`.split("/"));
  }
  return table;
}

function matches(template, segments) {
  if (segments.length < template.length) return false;
  for (let i = 0; i < template.length; i++) {
    const part = template[i];
    const parameter = part.startsWith("{") && part.endsWith("}");
    if (!parameter && part !== segments[i]) return false;
    if (parameter && segments[i] === "") return false;
    if (parameter && i === template.length - 1 && (part === "{path}" || part === "{ref}")) return true;
  }
  return segments.length === template.length;
}
