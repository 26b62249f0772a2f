// Counts in the page's texts: "1 line", "3 lines", "1 branch", "2 branches".

/** The noun in the number `n` takes: `many` defaults to `one` plus "s". */
export function pluralNoun(n: number, one: string, many = `${one}s`): string {
  return n === 1 ? one : many;
}

/** `n` followed by its noun in the number it takes: `many` defaults to `one` plus "s". */
export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${pluralNoun(n, one, many)}`;
}
