// The patch that stages or unstages one hunk: the file's header lines and that hunk alone,
// which `git apply --recount` accepts however the counts of the header have drifted.

/**
 * The patch for the hunk whose header line begins with `header` (a hunk's `rawHeader`),
 * taken from the file's raw diff; null when the diff has no hunk or none with that header.
 * Lines keep their "\r", so a file with CRLF endings still applies.
 */
export function buildHunkPatch(raw: string, header: string): string | null {
  const lines = raw.split("\n");
  // A final line feed leaves an empty last piece, which is no line of the diff.
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();

  const isHunkLine = (line: string) => line.startsWith("@@");
  const firstHunk = lines.findIndex(isHunkLine);
  if (firstHunk < 0) return null;
  let start = firstHunk;
  while (start < lines.length && !(isHunkLine(lines[start]) && lines[start].startsWith(header))) start++;
  if (start === lines.length) return null;
  let end = start + 1;
  while (end < lines.length && !isHunkLine(lines[end])) end++;

  return [...lines.slice(0, firstHunk), ...lines.slice(start, end)].join("\n") + "\n";
}
