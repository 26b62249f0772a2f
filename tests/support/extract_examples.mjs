// Writes the examples of GitHub's REST description (its /components/examples, about 1.5 MB)
// to a file of their own, and its paths by method ({"get": ["/repos/{owner}/{repo}", …]})
// to another. Test processes read those instead of the whole 13 MB description: a sanitizer
// build parses JSON slowly, and every GitHub test is a process of its own.
import { readFileSync, writeFileSync, renameSync } from "node:fs";

const [input, output, pathsOutput] = process.argv.slice(2);
const description = JSON.parse(readFileSync(input, "utf8"));

function write(file, value) {
  writeFileSync(file + ".tmp", JSON.stringify(value));
  renameSync(file + ".tmp", file);
}

write(output, { components: { examples: description.components?.examples ?? {} } });
const paths = {};
for (const [path, item] of Object.entries(description.paths ?? {})) {
  for (const method of Object.keys(item)) (paths[method] ??= []).push(path);
}
write(pathsOutput, paths);
