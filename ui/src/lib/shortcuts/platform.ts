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

/** A hint in macOS notation written for macOS (unchanged) or for the others ("Ctrl+Shift+P"). */
export function formatShortcutHint(hint: string, forMac: boolean): string {
  if (forMac) return hint;
  const parts: string[] = [];
  let rest = "";
  for (const ch of hint) {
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

/** The hint as this platform writes it. */
export function shortcutHint(hint: string): string {
  return formatShortcutHint(hint, isMacPlatform());
}
