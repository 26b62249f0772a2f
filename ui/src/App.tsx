import { AppShell } from "@/frame/AppShell";

/** The main window's application. */
export function App() {
  return <AppShell />;
}
