// One theme per window: the `dark` class on the document root, stored as plain text
// "dark" or "light" under `korvane-theme`; without a stored choice, the system's.

import { readText, writeText } from "./storage";

export type Theme = "dark" | "light";

const THEME_KEY = "korvane-theme";

export function storedOrSystemTheme(): Theme {
  const stored = readText(THEME_KEY, null);
  if (stored === "dark" || stored === "light") return stored;
  try {
    return window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  } catch {
    return "light";
  }
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle("dark", theme === "dark");
  document.documentElement.style.colorScheme = theme;
}

export function saveTheme(theme: Theme): void {
  writeText(THEME_KEY, theme);
}
