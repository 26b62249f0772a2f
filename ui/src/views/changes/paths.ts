// Paths of changed-file rows. A rename or copy is one text, "old → new" (U+2192 between
// single blanks); the other path forms below are what the rows show and what ignore and LFS
// entries are built from.

export const RENAME_ARROW = " → ";

/** The path the file has now: the new side of a rename, else the path itself. */
export function currentPath(file: string): string {
  const at = file.indexOf(RENAME_ARROW);
  return at < 0 ? file : file.slice(at + RENAME_ARROW.length);
}

/** The path before a rename, or null for anything else. */
export function previousPath(file: string): string | null {
  const at = file.indexOf(RENAME_ARROW);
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
