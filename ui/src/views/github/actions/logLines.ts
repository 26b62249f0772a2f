// How a job's log is drawn: a time gutter from the runner's timestamps, terminal colour
// sequences as coloured segments, and whole-line colours for errors, warnings and successes.

export type AnsiColour =
  | "black" | "red" | "green" | "amber" | "blue" | "purple" | "cyan" | "lightgrey"
  | "grey" | "lightred" | "lightgreen" | "yellow" | "lightblue" | "lightpurple" | "lightcyan" | "white";

const COLOURS: Record<number, AnsiColour> = {
  30: "black", 31: "red", 32: "green", 33: "amber", 34: "blue", 35: "purple", 36: "cyan", 37: "lightgrey",
  90: "grey", 91: "lightred", 92: "lightgreen", 93: "yellow", 94: "lightblue", 95: "lightpurple", 96: "lightcyan", 97: "white",
};

export interface Segment {
  text: string;
  bold: boolean;
  colour: AnsiColour | null;
}

export type LineTone = "error" | "warning" | "success" | null;

export interface LogLine {
  /** HH:MM:SS in local time, when the line starts with a runner timestamp. */
  time: string | null;
  rest: string;
  /** Set when the line carries colour sequences. */
  segments: Segment[] | null;
  tone: LineTone;
}

const TIMESTAMP = /^(\d{4}-\d{2}-\d{2}T[\d:.]+Z) /;
// eslint-disable-next-line no-control-regex
const SGR = /\x1b\[([\d;]*)m/g;
// eslint-disable-next-line no-control-regex
const HAS_SGR = /\x1b\[[\d;]*m/;

const TIME_FORMAT = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });

function gutterTime(stamp: string): string | null {
  const ms = Date.parse(stamp);
  if (!Number.isFinite(ms)) return null;
  // Some engines write midnight as "24" in the 24-hour form.
  return TIME_FORMAT.format(ms).replace(/^24:/, "00:");
}

export function ansiSegments(text: string): Segment[] {
  const segments: Segment[] = [];
  let bold = false;
  let colour: AnsiColour | null = null;
  let at = 0;
  const push = (chunk: string) => {
    if (chunk) segments.push({ text: chunk, bold, colour });
  };
  for (const m of text.matchAll(SGR)) {
    push(text.slice(at, m.index));
    at = m.index + m[0].length;
    const codes = m[1] === "" ? [0] : m[1].split(";").map((c) => Number(c));
    for (const code of codes) {
      if (code === 0) {
        bold = false;
        colour = null;
      } else if (code === 1) bold = true;
      else if (COLOURS[code]) colour = COLOURS[code];
    }
  }
  push(text.slice(at));
  return segments;
}

export function lineTone(text: string): LineTone {
  const t = text.toLowerCase();
  if (t.includes("##[error]") || /\berror[ :[]/.test(t) || /\bfailed\b/.test(t)) return "error";
  if (t.includes("##[warning]") || /\b(warning|warn)[ :[]/.test(t)) return "warning";
  if (/\b(success|passed)\b/.test(t) || t.includes("completed successfully")) return "success";
  return null;
}

export function parseLogLine(raw: string): LogLine {
  const m = TIMESTAMP.exec(raw);
  const time = m ? gutterTime(m[1]) : null;
  const rest = m && time !== null ? raw.slice(m[0].length) : raw;
  if (HAS_SGR.test(rest)) return { time, rest, segments: ansiSegments(rest), tone: null };
  return { time, rest, segments: null, tone: lineTone(rest) };
}

export function splitLog(text: string): string[] {
  const lines = text.split(/\r?\n/);
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

export const LOG_FONT_DEFAULT = 10;
export const LOG_FONT_MIN = 6;
export const LOG_FONT_MAX = 20;

/** The font size after a key with Command or Control held; null when the key is not one of ours. */
export function nextFontSize(size: number, key: string): number | null {
  if (key === "=" || key === "+") return Math.min(LOG_FONT_MAX, size + 1);
  if (key === "-") return Math.max(LOG_FONT_MIN, size - 1);
  if (key === "0") return LOG_FONT_DEFAULT;
  return null;
}
