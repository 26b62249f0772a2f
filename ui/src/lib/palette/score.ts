// How well a palette query matches a row's text: the best way of matching the query's
// characters, in order, to characters of the text, where matches right after the previous
// one, at a word start or after a path separator weigh more than scattered letters.
//
// Both sides are compared lower-cased with every blank or hyphen counted as a blank. Each
// character is lower-cased on its own, so positions in the compared text and the original
// stay aligned (a few letters, such as "İ", grow longer when a whole string is lower-cased).

const CONTINUE = 1;
const AFTER_WORD_GAP = 0.9;
const AFTER_SEPARATOR = 0.8;
const SCATTERED = 0.17;
const SWAP_PENALTY = 0.1;
const PER_SKIPPED = 0.999;
const CASE_MISMATCH = 0.9999;
const FULL_MATCH = 1;
const PREFIX_MATCH = 0.99;

const SEPARATORS = new Set(["\\", "/", "_", "+", ".", "#", '"', "@", "[", "(", "{", "&"]);
const isGap = (ch: string) => ch === "-" || /\s/.test(ch);

function normalise(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (isGap(ch)) {
      out += " ";
      continue;
    }
    const lower = ch.toLowerCase();
    out += lower.length === 1 ? lower : ch;
  }
  return out;
}

function countIn(text: string, from: number, to: number, pred: (ch: string) => boolean): number {
  let n = 0;
  for (let i = from; i < to; i++) if (pred(text[i])) n++;
  return n;
}

/** A score in [0, 1]; 0 means the query's characters do not all occur, in order, in the text. */
export function paletteScore(text: string, query: string): number {
  const t = normalise(text);
  const q = normalise(query);
  // memo[textPos * (q.length + 1) + queryPos]; -1 = not computed yet.
  const memo = new Float64Array((t.length + 1) * (q.length + 1)).fill(-1);

  const score = (textPos: number, queryPos: number): number => {
    if (queryPos === q.length) return textPos === t.length ? FULL_MATCH : PREFIX_MATCH;
    const key = textPos * (q.length + 1) + queryPos;
    if (memo[key] >= 0) return memo[key];

    const wanted = q[queryPos];
    let best = 0;
    for (let at = t.indexOf(wanted, textPos); at >= 0; at = t.indexOf(wanted, at + 1)) {
      let result = score(at + 1, queryPos + 1);
      const before = text[at - 1] ?? "";
      if (at === textPos) {
        result *= CONTINUE;
      } else if (SEPARATORS.has(before)) {
        // The separator right before the match earns the jump; earlier ones cost a little.
        result *= AFTER_SEPARATOR;
        if (textPos > 0) result *= PER_SKIPPED ** countIn(text, textPos, at - 1, (ch) => SEPARATORS.has(ch));
      } else if (isGap(before)) {
        result *= AFTER_WORD_GAP;
        if (textPos > 0) result *= PER_SKIPPED ** countIn(text, textPos, at - 1, isGap);
      } else {
        result *= SCATTERED;
        if (textPos > 0) result *= PER_SKIPPED ** (at - textPos);
      }
      const a = text[at];
      const b = query[queryPos];
      if (a !== b && !(isGap(a) && isGap(b))) result *= CASE_MISMATCH;

      // Typing two letters the wrong way round ("bracnh") still finds the row, far down.
      const next = q[queryPos + 1] as string | undefined;
      const swapped = next !== undefined && result < SWAP_PENALTY && t[at - 1] === next;
      const doubled = next === wanted;
      if (swapped || doubled) {
        const skipBoth = score(at + 1, queryPos + 2) * SWAP_PENALTY;
        if (skipBoth > result) result = skipBoth;
      }
      if (result > best) best = result;
    }
    memo[key] = best;
    return best;
  };

  return score(0, 0);
}
