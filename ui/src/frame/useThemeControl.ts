// The theme the shell holds: the stored choice (else the system's), applied to the page as it
// changes and saved whenever the user switches it.

import { useCallback, useEffect, useMemo, useState } from "react";
import { applyTheme, saveTheme, storedOrSystemTheme, type Theme } from "@/lib/theme";
import type { ThemeControl } from "./theme";

export function useThemeControl(): ThemeControl {
  const [theme, setTheme] = useState<Theme>(storedOrSystemTheme);
  useEffect(() => applyTheme(theme), [theme]);
  const toggleTheme = useCallback(() => {
    setTheme((current) => {
      const next: Theme = current === "dark" ? "light" : "dark";
      saveTheme(next);
      return next;
    });
  }, []);
  return useMemo<ThemeControl>(() => ({ theme, toggleTheme }), [theme, toggleTheme]);
}
