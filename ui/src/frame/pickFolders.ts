// Choosing folders: the shell's native picker where there is one; where the shell has none
// (browser mode refuses the dialog facility) the page asks for the paths itself, through the
// prompt that the shell's layout registers.

import { openDialog } from "@/lib/ipc";

export type FolderPrompt = () => Promise<string[]>;

let prompt: FolderPrompt | null = null;

/** Installs the page's own path prompt (null removes it). Returns the function that removes it. */
export function registerFolderPrompt(p: FolderPrompt): () => void {
  prompt = p;
  return () => {
    if (prompt === p) prompt = null;
  };
}

/** Absolute folder paths the user chose, [] when cancelled. */
export async function pickFolders(title: string): Promise<string[]> {
  let chosen: string[];
  try {
    chosen = await openDialog({ directory: true, multiple: true, title });
  } catch {
    return prompt ? prompt() : [];
  }
  return [...new Set(chosen)];
}

/**
 * Reads typed paths, one per line: blank lines go, a trailing slash goes (so "/a/b/" and
 * "/a/b" open one tab), and lines that are not absolute paths are listed as invalid.
 */
export function parsePathLines(text: string): { paths: string[]; invalid: string[] } {
  const paths: string[] = [];
  const invalid: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (!line.startsWith("/")) {
      invalid.push(line);
      continue;
    }
    const path = line.length > 1 ? line.replace(/\/+$/, "") || "/" : line;
    if (!paths.includes(path)) paths.push(path);
  }
  return { paths, invalid };
}
