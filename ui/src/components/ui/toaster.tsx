import { Toaster as Sonner } from "sonner";
import type { Theme } from "@/lib/theme";

/** The window's one toast host: bottom left, a close button on every toast. */
export function Toaster({ theme }: { theme: Theme }) {
  return (
    <Sonner
      theme={theme}
      position="bottom-left"
      closeButton
      richColors
      duration={5000}
      toastOptions={{ className: "font-sans", classNames: { description: "whitespace-pre-line" } }}
    />
  );
}
