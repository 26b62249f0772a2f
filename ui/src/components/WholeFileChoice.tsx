// A conflicted file that can only be settled by taking one side whole: one side deleted it (git
// wrote no markers, and the work tree holds the other side's text), or it is not text. Each side
// is shown as what it is: its text, a deletion, or content that cannot be shown; its button
// keeps that side, which for a side without the file is deleting it.

import { Ban, FileX2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { sideDeletes, takeSideHint, takeSideLabel, wholeFileSummary, type ConflictSides, type Side } from "@/lib/conflictKind";
import { useSideWords } from "@/lib/sideWords";
import { cn } from "@/lib/utils";

const SHOWN_LINES = 2000;

export interface WholeFileChoiceProps {
  file: string;
  sides: ConflictSides;
  textMergeable: boolean;
  ours: string;
  theirs: string;
  /** A side is being taken. */
  busy: boolean;
  error?: string | null;
  onTake: (side: Side) => void;
  /** The headers' second words, e.g. the branch names; by default what the operation's words say. */
  oursNote?: string;
  theirsNote?: string;
  className?: string;
}

export function WholeFileChoice({
  file,
  sides,
  textMergeable,
  ours,
  theirs,
  busy,
  error,
  onTake,
  oursNote,
  theirsNote,
  className,
}: WholeFileChoiceProps) {
  const words = useSideWords();
  const column = (side: Side, text: string, note: string) => {
    const { name } = words[side];
    const deletes = sideDeletes(sides, side);
    return (
      <section aria-label={`${name} version`} className="flex min-h-0 min-w-0 flex-1 flex-col rounded-md border border-border">
        <header
          className={cn(
            "flex items-center gap-1 border-b border-border px-2 py-1 text-xs font-semibold",
            side === "ours" ? "text-blue-600 dark:text-blue-400" : "text-emerald-600 dark:text-emerald-400",
          )}
        >
          {name} <span className="font-normal text-muted-foreground">({note})</span>
        </header>
        <div className="min-h-0 flex-1 overflow-auto bg-muted/20">
          {deletes ? (
            <Placeholder icon={<FileX2 className="size-5" />}>{sides.base ? "Deleted on this side" : "Not on this side"}</Placeholder>
          ) : !textMergeable ? (
            <Placeholder icon={<Ban className="size-5" />}>Not shown: binary, not UTF-8 or too large to show as text</Placeholder>
          ) : (
            <Lines text={text} />
          )}
        </div>
        <div className="flex justify-center border-t border-border p-1.5">
          <Button
            size="sm"
            variant={deletes ? "destructive" : "outline"}
            className="h-7"
            disabled={busy}
            title={takeSideHint(sides, side, file, words)}
            onClick={() => onTake(side)}
          >
            {takeSideLabel(sides, side, words)}
          </Button>
        </div>
      </section>
    );
  };

  return (
    <div className={cn("flex h-full min-h-0 flex-col gap-2 p-3 text-xs", className)} data-testid="whole-file-choice">
      <div className="flex items-center gap-2 text-sm">
        <span>{wholeFileSummary(sides, textMergeable, words)}</span>
        {busy && <Spinner />}
      </div>
      <div className="flex min-h-0 flex-1 gap-2">
        {column("ours", ours, oursNote ?? words.ours.note)}
        {column("theirs", theirs, theirsNote ?? words.theirs.note)}
      </div>
      {error && (
        <span role="alert" className="text-destructive">
          {error}
        </span>
      )}
    </div>
  );
}

function Placeholder({ icon, children }: { icon: React.ReactNode; children: React.ReactNode }) {
  return (
    <div className="flex h-full min-h-24 flex-col items-center justify-center gap-2 p-4 text-center text-muted-foreground">
      {icon}
      <span>{children}</span>
    </div>
  );
}

function Lines({ text }: { text: string }) {
  if (text === "") return <div className="px-2 py-1 text-muted-foreground">(empty file)</div>;
  const all = text.split("\n");
  if (all.length > 1 && all[all.length - 1] === "") all.pop();
  const lines = all.slice(0, SHOWN_LINES);
  return (
    <div className="py-1 font-mono text-[12px] leading-5">
      {lines.map((line, i) => (
        <div key={i} className="flex">
          <span className="w-10 shrink-0 select-none pr-2 text-right text-muted-foreground">{i + 1}</span>
          <span className="whitespace-pre">{line}</span>
        </div>
      ))}
      {all.length > lines.length && (
        <div className="px-2 text-muted-foreground">… {all.length - lines.length} more lines</div>
      )}
    </div>
  );
}
