import { useCallback, useEffect, useState } from "react";
import { Toaster } from "@/components/ui/toaster";
import { TooltipProvider } from "@/components/ui/tooltip";
import { applyTheme, saveTheme, storedOrSystemTheme, type Theme } from "@/lib/theme";
import { WelcomeScreen } from "@/views/welcome/WelcomeScreen";

/** The main window's application: for now the welcome screen, shown while no tab is open. */
export function App() {
  const [theme, setTheme] = useState<Theme>(storedOrSystemTheme);

  useEffect(() => applyTheme(theme), [theme]);

  const toggleTheme = useCallback(() => {
    setTheme((current) => {
      const next: Theme = current === "dark" ? "light" : "dark";
      saveTheme(next);
      return next;
    });
  }, []);

  return (
    <TooltipProvider delayDuration={400}>
      <WelcomeScreen theme={theme} onToggleTheme={toggleTheme} />
      <Toaster theme={theme} />
    </TooltipProvider>
  );
}
