// The window's theme as the shell holds it, for every control that shows or switches it (the
// welcome screen's button, the repository toolbar's, the menu item).

import { createContext, useContext } from "react";
import type { Theme } from "@/lib/theme";

export interface ThemeControl {
  theme: Theme;
  toggleTheme: () => void;
}

export const ThemeContext = createContext<ThemeControl>({ theme: "light", toggleTheme: () => {} });

export function useTheme(): ThemeControl {
  return useContext(ThemeContext);
}
