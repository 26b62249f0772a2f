// The colours of a whole text as they cross from the worker to the page. A 20,000-line file
// has a few hundred thousand tokens: as objects, the page spent half a second copying them out
// of the message and collecting the garbage, in one frame. Packed, they are a handful of typed
// arrays handed over without a copy, and a line becomes objects only when it is drawn.

import type { Token } from "./highlighter";

/** Per-line colours, looked up by line index; arrays of lines are one too. */
export interface TokenLines {
  readonly length: number;
  at(line: number): Token[] | undefined;
}

export interface PackedTokens {
  /** Every token's content, one after another. */
  text: string;
  /** Per line (and one past the last): the index of its first token. */
  lineStarts: Uint32Array;
  /** Per line (and one past the last): where its contents start in `text`. */
  charStarts: Uint32Array;
  /** Per token: the length of its content, its colour's index in `palette`, its font style. */
  lengths: Uint32Array;
  colours: Uint16Array;
  styles: Uint8Array;
  palette: string[];
}

export function packTokens(lines: readonly Token[][]): PackedTokens {
  let count = 0;
  for (const line of lines) count += line.length;
  const lineStarts = new Uint32Array(lines.length + 1);
  const charStarts = new Uint32Array(lines.length + 1);
  const lengths = new Uint32Array(count);
  const colours = new Uint16Array(count);
  const styles = new Uint8Array(count);
  const palette: string[] = [];
  const paletteIndex = new Map<string, number>();
  const parts: string[] = [];
  let token = 0;
  let chars = 0;
  lines.forEach((line, i) => {
    lineStarts[i] = token;
    charStarts[i] = chars;
    for (const t of line) {
      let colour = paletteIndex.get(t.color);
      if (colour === undefined) {
        colour = palette.length;
        palette.push(t.color);
        paletteIndex.set(t.color, colour);
      }
      lengths[token] = t.content.length;
      colours[token] = colour;
      styles[token] = t.fontStyle;
      parts.push(t.content);
      chars += t.content.length;
      token++;
    }
  });
  lineStarts[lines.length] = token;
  charStarts[lines.length] = chars;
  return { text: parts.join(""), lineStarts, charStarts, lengths, colours, styles, palette };
}

/** The buffers a message may hand over instead of copying. */
export function transferablesOf(packed: PackedTokens): ArrayBuffer[] {
  return [packed.lineStarts, packed.charStarts, packed.lengths, packed.colours, packed.styles].map(
    (a) => a.buffer as ArrayBuffer,
  );
}

/** Lines of a packed text, each made into tokens the first time it is asked for. */
export class PackedTokenLines implements TokenLines {
  readonly length: number;
  private readonly made: (Token[] | undefined)[];

  constructor(private readonly packed: PackedTokens) {
    this.length = packed.lineStarts.length - 1;
    this.made = new Array(this.length);
  }

  at(line: number): Token[] | undefined {
    if (!Number.isInteger(line) || line < 0 || line >= this.length) return undefined;
    const known = this.made[line];
    if (known) return known;
    const { text, lineStarts, charStarts, lengths, colours, styles, palette } = this.packed;
    const tokens: Token[] = [];
    let at = charStarts[line];
    for (let t = lineStarts[line]; t < lineStarts[line + 1]; t++) {
      tokens.push({ content: text.slice(at, at + lengths[t]), color: palette[colours[t]], fontStyle: styles[t] });
      at += lengths[t];
    }
    this.made[line] = tokens;
    return tokens;
  }
}
