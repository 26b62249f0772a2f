// The reflog panel's rules. Pure, so they test without a page.

/** The text colour of a reflog action, by the word it starts with. */
export function reflogActionClass(action: string): string {
  const starts: [string, string][] = [
    ["commit", "text-green-600 dark:text-green-400"],
    ["checkout", "text-blue-600 dark:text-blue-400"],
    ["rebase", "text-purple-600 dark:text-purple-400"],
    ["reset", "text-amber-600 dark:text-amber-400"],
    ["merge", "text-cyan-600 dark:text-cyan-400"],
    ["pull", "text-teal-600 dark:text-teal-400"],
  ];
  for (const [word, cls] of starts) if (action.startsWith(word)) return cls;
  return "text-muted-foreground";
}

export const REFLOG_LIMIT = 200;
