import { AppShell } from "@/shell/AppShell";

/** The main window's application. */
export function App() {
  return <AppShell />;
}
