/** The arrow between the old and the new path of a renamed or copied file's row. */
export const RENAME_ARROW = " → ";

/** The path a file has now: the new path of "old → new", any other path as it is. */
export function newPathOf(file: string): string {
  const at = file.lastIndexOf(RENAME_ARROW);
  return at < 0 ? file : file.slice(at + RENAME_ARROW.length);
}
