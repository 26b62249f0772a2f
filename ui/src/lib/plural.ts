// Counts in the page's texts: "1 line", "3 lines", "1 branch", "2 branches".

/** `n` followed by its noun in the number it takes: `many` defaults to `one` plus "s". */
export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
