// The time machine's first screen: what it does, and the button that loads the timeline.

import { History } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";

const INTRO_LINES: { title: string; text: ReactNode }[] = [
  {
    title: "See everything that happened",
    text: "Every commit, branch switch, merge, rebase, and reset is shown on a visual timeline. No more guessing what you did 30 minutes ago.",
  },
  {
    title: "Preview before you restore",
    text: "Before undoing anything, you'll see exactly what will change — which commits will be affected, which files will move, and whether it's safe.",
  },
  {
    title: "Undo any operation",
    text: "Accidentally rebased onto the wrong branch? Committed to main instead of your feature branch? Just click “Restore” to go back.",
  },
  {
    title: "Nothing is ever lost",
    text: "Git keeps a hidden safety net called the “reflog.” Even after a restore, your previous work is still recoverable. Time Machine makes this visible.",
  },
];
export function TimeMachineIntro({ loading, onOpen }: { loading: boolean; onOpen: () => void }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-4 p-6 text-center text-[12px]">
      <div className="flex size-12 items-center justify-center rounded-full bg-violet-500/10 text-violet-500">
        <History className="size-6" />
      </div>
      <h3 className="text-[15px] font-semibold">Time Machine</h3>
      <p className="max-w-[420px] text-muted-foreground">
        Ever run the wrong git command and wished you could just hit undo? Time Machine gives you that power. It reads your repository&apos;s history and lets you jump
        back to any previous point with one click.
      </p>
      <ul className="max-w-[420px] space-y-2 text-left">
        {INTRO_LINES.map((line) => (
          <li key={line.title} className="flex gap-2">
            <span className="mt-1.5 size-1.5 shrink-0 rounded-full bg-violet-500" />
            <span>
              <span className="font-medium">{line.title}</span>
              <span className="block text-muted-foreground">{line.text}</span>
            </span>
          </li>
        ))}
      </ul>
      <Button size="sm" disabled={loading} onClick={onOpen}>
        {loading ? (
          <>
            <Spinner /> Loading timeline...
          </>
        ) : (
          "Open Time Machine"
        )}
      </Button>
      <p className="text-muted-foreground">This is read-only until you choose to restore. Browsing your history won&apos;t change anything.</p>
    </div>
  );
}
