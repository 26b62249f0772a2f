// The highlighting theme follows the application's appearance: the `dark` class on the
// document root.

import { useSyncExternalStore } from "react";
import type { HighlightTheme } from "./highlighter";

export function currentHighlightTheme(): HighlightTheme {
  return document.documentElement.classList.contains("dark") ? "github-dark" : "github-light";
}

function subscribe(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  return () => observer.disconnect();
}

/** The theme for the current appearance, re-read whenever the appearance changes. */
export function useHighlightTheme(): HighlightTheme {
  return useSyncExternalStore(subscribe, currentHighlightTheme, () => "github-light");
}
