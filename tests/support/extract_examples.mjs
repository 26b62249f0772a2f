// Writes the examples of GitHub's REST description (its /components/examples, about 1.5 MB)
// to a file of their own. Test processes read that instead of the whole 13 MB description:
// a sanitizer build parses JSON slowly, and every GitHub test is a process of its own.
import { readFileSync, writeFileSync, renameSync } from "node:fs";

const [input, output] = process.argv.slice(2);
const description = JSON.parse(readFileSync(input, "utf8"));
const examples = { components: { examples: description.components?.examples ?? {} } };
writeFileSync(output + ".tmp", JSON.stringify(examples));
renameSync(output + ".tmp", output);
