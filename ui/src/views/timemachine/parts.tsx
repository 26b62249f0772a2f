// The pieces every screen of the time machine lays out: the header row (with Back on the screens
// below the timeline), the error of the screen's last action and the safety report's box.

import { AlertTriangle, ArrowLeft, CheckCircle2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";

export function Header({ children }: { children: ReactNode }) {
  return <div className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-3">{children}</div>;
}

/** The header of a screen one step below the timeline: Back, its title, and its actions at the end. */
export function BackHeader({ title, onBack, children }: { title: string; onBack: () => void; children?: ReactNode }) {
  return (
    <Header>
      <Button variant="ghost" size="icon-sm" aria-label="Back" title="Back" onClick={onBack}>
        <ArrowLeft />
      </Button>
      <h2 className="text-[13px] font-semibold">{title}</h2>
      <span className="flex-1" />
      {children}
    </Header>
  );
}

/** The failure of an action on this screen, until dismissed or the next action. */
export function ScreenAlert({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div role="alert" className="mx-4 mt-3 flex items-start gap-2 rounded-md border border-red-500/40 bg-red-500/10 p-2 text-[12px] text-red-700 dark:text-red-300">
      <AlertTriangle className="mt-0.5 size-3.5 shrink-0" />
      <span className="flex-1 break-words">{text}</span>
      <button type="button" className="font-medium hover:underline" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

const SAFETY_BOX = {
  safe: "border-green-500/40 bg-green-500/10",
  warning: "border-amber-500/40 bg-amber-500/10",
  dangerous: "border-red-500/40 bg-red-500/10",
};

export function SafetyBox({
  level,
  title,
  line,
  reasons,
}: {
  level: "safe" | "warning" | "dangerous";
  title: string;
  line?: string;
  reasons: { level: string; message: string }[];
}) {
  return (
    <section aria-label="Safety" data-level={level} className={cn("rounded-md border p-3", SAFETY_BOX[level])}>
      <h3 className="font-semibold">{title}</h3>
      {line && <p className="mt-1">{line}</p>}
      {reasons.length > 0 && (
        <ul className="mt-2 space-y-1">
          {reasons.map((r, i) => (
            <li key={i} className="flex items-start gap-2">
              {r.level === "safe" ? (
                <CheckCircle2 className="mt-0.5 size-3.5 shrink-0 text-green-600" />
              ) : (
                <AlertTriangle className={cn("mt-0.5 size-3.5 shrink-0", r.level === "warning" ? "text-amber-500" : "text-red-500")} />
              )}
              <span>{r.message}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
