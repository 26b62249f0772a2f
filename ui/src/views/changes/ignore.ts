// The entries the ignore dialog adds to a .gitignore file.

import { splitPath } from "./paths";

export type IgnoreOption = "exact" | "extension" | "directory" | "custom";

export interface IgnoreChoices {
  fileName: string;
  /** From the name's last "." on, dot included; null when the name has none. */
  extension: string | null;
  /** Every directory above the file, outermost first; the last is the deepest. */
  directories: string[];
}

export function ignoreChoices(file: string): IgnoreChoices {
  const { dir, name } = splitPath(file);
  const dot = name.lastIndexOf(".");
  const directories: string[] = [];
  if (dir) {
    const parts = dir.slice(0, -1).split("/");
    for (let i = 1; i <= parts.length; i++) directories.push(parts.slice(0, i).join("/"));
  }
  return { fileName: name, extension: dot >= 0 ? name.slice(dot) : null, directories };
}

/**
 * A name written so that .gitignore matches exactly that name: glob characters and the
 * backslash escaped, a leading "#" (a comment) or "!" (a negation) escaped, and trailing
 * blanks, which would otherwise be dropped, kept.
 */
export function literalIgnorePattern(name: string): string {
  let out = name.replace(/[\\*?[]/g, (c) => `\\${c}`);
  if (out.startsWith("#") || out.startsWith("!")) out = `\\${out}`;
  const trailing = /( +)$/.exec(out);
  if (trailing) out = out.slice(0, -trailing[1].length) + "\\ ".repeat(trailing[1].length);
  return out;
}

export interface IgnoreSelection {
  option: IgnoreOption;
  /** The chosen directory for "directory". */
  directory?: string;
  /** The typed pattern for "custom". */
  custom?: string;
}

/** The entries for the dialog's files and choice; empty when the choice gives nothing to add. */
export function ignoreEntries(files: readonly string[], selection: IgnoreSelection): string[] {
  if (files.length !== 1) return files.map(literalIgnorePattern);
  const file = files[0];
  const choices = ignoreChoices(file);
  switch (selection.option) {
    case "exact":
      return [literalIgnorePattern(file)];
    case "extension":
      return choices.extension ? [`*${literalIgnorePattern(choices.extension)}`] : [];
    case "directory": {
      const dir = selection.directory ?? choices.directories[choices.directories.length - 1];
      return dir ? [`${literalIgnorePattern(dir)}/`] : [];
    }
    case "custom": {
      // A pattern the user typed is a pattern: it goes as written.
      const text = (selection.custom ?? "").trim();
      return text ? [text] : [];
    }
  }
}
