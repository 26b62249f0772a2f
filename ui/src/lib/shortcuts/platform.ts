// Which key is the command modifier on this machine: Meta (⌘) on macOS, Control elsewhere.
// Shortcut hints are written in the macOS notation ("⌘⇧P") and shown in this platform's.

let mac: boolean | null = null;

function detectMac(): boolean {
  if (typeof navigator === "undefined") return false;
  const platform = navigator.platform ?? "";
  if (platform) return /^(Mac|iPhone|iPad|iPod)/i.test(platform);
  return /Macintosh|Mac OS X/.test(navigator.userAgent ?? "");
}

/** Decided on first use and kept for the page's life. */
export function isMacPlatform(): boolean {
  if (mac === null) mac = detectMac();
  return mac;
}

/** Overrides the platform (tests only); null decides again from the navigator. */
export function setMacPlatformForTests(value: boolean | null): void {
  mac = value;
}

const NAMES: Record<string, string> = {
  "⌘": "Ctrl",
  "⇧": "Shift",
  "⌥": "Alt",
  "⌃": "Ctrl",
  "↵": "Enter",
  "↑": "Up",
  "↓": "Down",
  "←": "Left",
  "→": "Right",
};

// What joins two key combinations in one hint: alternatives ("⇧↑ / ⇧↓") and ranges ("⌘1–⌘9",
// "⌘1…9"). A bare "/" is a key ("⌘/"), so only the spaced form separates.
const BETWEEN_COMBOS = /( \/ |–|…)/;

function formatCombo(combo: string): string {
  const parts: string[] = [];
  let rest = "";
  for (const ch of combo) {
    const name = NAMES[ch];
    if (name === undefined) {
      rest += ch;
      continue;
    }
    if (rest) parts.push(rest);
    rest = "";
    parts.push(name);
  }
  if (rest) parts.push(rest);
  return parts.join("+");
}

/**
 * A hint in macOS notation written for macOS (unchanged) or for the others ("Ctrl+Shift+P").
 * Each combination of a hint is spelled on its own and the separators between them stay as
 * they are: "⇧↑ / ⇧↓" reads "Shift+Up / Shift+Down", "⌘1–⌘9" reads "Ctrl+1–Ctrl+9".
 */
export function formatShortcutHint(hint: string, forMac: boolean): string {
  if (forMac) return hint;
  return hint
    .split(BETWEEN_COMBOS)
    .map((piece, i) => (i % 2 === 1 ? piece : formatCombo(piece)))
    .join("");
}

/** The hint as this platform writes it. */
export function shortcutHint(hint: string): string {
  return formatShortcutHint(hint, isMacPlatform());
}
