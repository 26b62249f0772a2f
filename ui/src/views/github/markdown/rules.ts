// What the program adds to GitHub-flavoured Markdown: issue references, hard line breaks, the
// address rules, and task boxes that edit the source.

import { defaultUrlTransform } from "react-markdown";

export const REF_PREFIX = "ghref://ref/";
const REF_URL = /^ghref:\/\/ref\/(\d+)$/;
const REF_TEXT = /#(\d+)|GH-(\d+)/gi;
const SAFE_OPEN = /^(https?:|mailto:)/i;

/** The issue number of a reference address, only in exactly the reference form. */
export function refNumberOf(url: string | null | undefined): number | null {
  if (typeof url !== "string") return null;
  const m = REF_URL.exec(url);
  if (!m) return null;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) ? n : null;
}

/** Reference addresses as they are; every other address through the renderer's sanitising. */
export function transformUrl(url: string): string {
  return refNumberOf(url) !== null ? url : defaultUrlTransform(url);
}

/** Whether an address may be handed to the system opener. */
export function isOpenableUrl(url: string | null | undefined): url is string {
  return typeof url === "string" && SAFE_OPEN.test(url.trim());
}

interface MdNode {
  type: string;
  value?: string;
  url?: string;
  children?: MdNode[];
}

// Nodes whose text is not prose: no references are made inside them.
const SKIP = new Set(["code", "inlineCode", "link", "linkReference", "html", "definition"]);

function splitRefs(text: string): MdNode[] | null {
  REF_TEXT.lastIndex = 0;
  const out: MdNode[] = [];
  let last = 0;
  for (let m = REF_TEXT.exec(text); m !== null; m = REF_TEXT.exec(text)) {
    if (m.index > last) out.push({ type: "text", value: text.slice(last, m.index) });
    const digits = m[1] ?? m[2];
    out.push({ type: "link", url: `${REF_PREFIX}${Number(digits)}`, children: [{ type: "text", value: m[0] }] });
    last = m.index + m[0].length;
  }
  if (out.length === 0) return null;
  if (last < text.length) out.push({ type: "text", value: text.slice(last) });
  return out;
}

function splitBreaks(text: string): MdNode[] | null {
  if (!text.includes("\n")) return null;
  const out: MdNode[] = [];
  text.split(/\r?\n/).forEach((part, i) => {
    if (i > 0) out.push({ type: "break" });
    if (part !== "") out.push({ type: "text", value: part });
  });
  return out;
}

function rewriteText(node: MdNode, rewrite: (text: string) => MdNode[] | null): void {
  if (!node.children || SKIP.has(node.type)) return;
  const next: MdNode[] = [];
  for (const child of node.children) {
    if (child.type === "text" && typeof child.value === "string") {
      const parts = rewrite(child.value);
      if (parts) {
        next.push(...parts);
        continue;
      }
    }
    rewriteText(child, rewrite);
    next.push(child);
  }
  node.children = next;
}

/** remark plugin: "#12" and "GH-12" in prose become reference links. */
export function remarkIssueRefs() {
  return (tree: MdNode) => rewriteText(tree, splitRefs);
}

/** remark plugin: every line break inside a paragraph is a hard break. */
export function remarkHardBreaks() {
  return (tree: MdNode) =>
    rewriteText(tree, (text) => {
      const parts = splitBreaks(text);
      // Reference links made by the other plugin come later; keep the breaks' text plain.
      return parts;
    });
}

const TASK_LINE = /^(\s*[-*+]\s)\[([ xX])\]/;

function lineAt(body: string, offset: number): { start: number; end: number } {
  const start = body.lastIndexOf("\n", Math.max(0, offset) - 1) + 1;
  const newline = body.indexOf("\n", offset);
  return { start, end: newline < 0 ? body.length : newline };
}

/** Whether the task item starting at `offset` is ticked in the source. */
export function taskCheckedAt(body: string, offset: number): boolean | null {
  const { start, end } = lineAt(body, offset);
  const m = TASK_LINE.exec(body.slice(start, end));
  return m ? m[2] !== " " : null;
}

/** The body with the task box of the item starting at `offset` flipped; unchanged when none is there. */
export function toggleTaskAt(body: string, offset: number): string {
  const { start, end } = lineAt(body, offset);
  const m = TASK_LINE.exec(body.slice(start, end));
  if (!m) return body;
  const at = start + m[1].length;
  const box = m[2] === " " ? "[x]" : "[ ]";
  return body.slice(0, at) + box + body.slice(at + 3);
}
