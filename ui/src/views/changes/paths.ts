// Paths of changed-file rows as the rows show them and as ignore and LFS entries use them.
// A rename or copy is one text, "old → new"; the viewer's helpers split it.

import { newPathOf, RENAME_ARROW } from "@/views/diff";

export { newPathOf };

/** The path before a rename or copy, or null for any other row. */
export function previousPath(file: string): string | null {
  const at = file.lastIndexOf(RENAME_ARROW);
  return at < 0 ? null : file.slice(0, at);
}

/** The directory part with its trailing "/" (empty at the top) and the file name. */
export function splitPath(path: string): { dir: string; name: string } {
  const slash = path.lastIndexOf("/");
  return { dir: path.slice(0, slash + 1), name: path.slice(slash + 1) };
}

export function fileNameOf(path: string): string {
  return splitPath(path).name;
}
