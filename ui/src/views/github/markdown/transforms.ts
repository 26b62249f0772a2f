// The editor's toolbar actions as pure changes of (text, selection).

export interface Edit {
  text: string;
  start: number;
  end: number;
}

export function wrap(text: string, s: number, e: number, p: string, q: string, placeholder: string): Edit {
  if (s === e) {
    const next = text.slice(0, s) + p + placeholder + q + text.slice(e);
    return { text: next, start: s + p.length, end: s + p.length + placeholder.length };
  }
  if (s >= p.length && text.slice(s - p.length, s) === p && text.slice(e, e + q.length) === q) {
    const next = text.slice(0, s - p.length) + text.slice(s, e) + text.slice(e + q.length);
    return { text: next, start: s - p.length, end: e - p.length };
  }
  const next = text.slice(0, s) + p + text.slice(s, e) + q + text.slice(e);
  return { text: next, start: s + p.length, end: e + p.length };
}

export const bold = (t: string, s: number, e: number) => wrap(t, s, e, "**", "**", "bold text");
export const italic = (t: string, s: number, e: number) => wrap(t, s, e, "_", "_", "italic text");
export const strikethrough = (t: string, s: number, e: number) => wrap(t, s, e, "~~", "~~", "strikethrough text");

export function code(t: string, s: number, e: number): Edit {
  const fence = "```";
  if (t.slice(s - 4, s) === `${fence}\n` && s >= 4 && t.slice(e, e + 4) === `\n${fence}`) {
    return { text: t.slice(0, s - 4) + t.slice(s, e) + t.slice(e + 4), start: s - 4, end: e - 4 };
  }
  if (s >= 1 && t[s - 1] === "`" && t[e] === "`") {
    const next = `${t.slice(0, s - 1)}${fence}\n${t.slice(s, e)}\n${fence}${t.slice(e + 1)}`;
    return { text: next, start: s + 3, end: e + 3 };
  }
  return wrap(t, s, e, "`", "`", "code");
}

export function link(t: string, s: number, e: number): Edit {
  const selected = t.slice(s, e);
  if (selected === "") {
    const next = `${t.slice(0, s)}[link text](url)${t.slice(e)}`;
    return { text: next, start: s + 1, end: s + 10 };
  }
  if (/^https?:\/\//.test(selected)) {
    const next = `${t.slice(0, s)}[](${selected})${t.slice(e)}`;
    return { text: next, start: s + 1, end: s + 1 };
  }
  const next = `${t.slice(0, s)}[${selected}](url)${t.slice(e)}`;
  const urlAt = s + selected.length + 3;
  return { text: next, start: urlAt, end: urlAt + 3 };
}

export function heading(t: string, s: number, e: number): Edit {
  const lineStart = t.lastIndexOf("\n", s - 1) + 1;
  const m = /^(#{1,3})\s/.exec(t.slice(lineStart));
  if (!m) {
    return { text: `${t.slice(0, lineStart)}### ${t.slice(lineStart)}`, start: s + 4, end: e + 4 };
  }
  const hashes = m[1].length;
  if (hashes === 1) {
    const cut = m[0].length;
    return {
      text: t.slice(0, lineStart) + t.slice(lineStart + cut),
      start: Math.max(lineStart, s - cut),
      end: Math.max(lineStart, e - cut),
    };
  }
  return { text: t.slice(0, lineStart) + t.slice(lineStart + 1), start: Math.max(lineStart, s - 1), end: Math.max(lineStart, e - 1) };
}

export function linePrefix(t: string, s: number, e: number, prefix: (index: number) => string, placeholder: string): Edit {
  const blockStart = t.lastIndexOf("\n", s - 1) + 1;
  const newline = t.indexOf("\n", e);
  const blockEnd = newline < 0 ? t.length : newline;
  const block = t.slice(blockStart, blockEnd);
  if (block.trim() === "") {
    const p = prefix(0);
    const next = t.slice(0, s) + p + placeholder + t.slice(e);
    return { text: next, start: s + p.length, end: s + p.length + placeholder.length };
  }
  const prefixed = block
    .split("\n")
    .map((line, i) => prefix(i) + line)
    .join("\n");
  return { text: t.slice(0, blockStart) + prefixed + t.slice(blockEnd), start: blockStart, end: blockStart + prefixed.length };
}

export const bulletList = (t: string, s: number, e: number) => linePrefix(t, s, e, () => "- ", "list item");
export const numberedList = (t: string, s: number, e: number) => linePrefix(t, s, e, (i) => `${i + 1}. `, "list item");
export const taskList = (t: string, s: number, e: number) => linePrefix(t, s, e, () => "- [ ] ", "task");
export const quote = (t: string, s: number, e: number) => linePrefix(t, s, e, () => "> ", "quote");

export function horizontalRule(t: string, s: number, e: number): Edit {
  const insert = "\n---\n";
  const at = s + insert.length;
  return { text: t.slice(0, s) + insert + t.slice(e), start: at, end: at };
}

export function indent(t: string, s: number, e: number): Edit {
  return { text: `${t.slice(0, s)}    ${t.slice(e)}`, start: s + 4, end: s + 4 };
}
