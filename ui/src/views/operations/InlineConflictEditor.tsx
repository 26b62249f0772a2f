import { ArrowLeft } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { WholeFileChoice } from "@/components/WholeFileChoice";
import { needsWholeFileChoice, sidesOf } from "@/lib/conflictKind";
import { readConflictVersions, resolveConflict, writeResolved } from "@/data/operations";
import { errorMessage } from "@/lib/errors";
import { useSideWords, type SideWords } from "@/lib/sideWords";
import type { ConflictVersions } from "@/lib/types";
import { cn } from "@/lib/utils";
import { hasConflictMarkers } from "./model";

type Tab = "result" | "ours" | "theirs" | "base";

/** The tabs, each side named by what it holds in the operation under way. */
function tabsOf(words: SideWords): { id: Tab; label: string }[] {
  return [
    { id: "result", label: "Result (editable)" },
    { id: "ours", label: words.ours.name },
    { id: "theirs", label: words.theirs.name },
    { id: "base", label: "Base" },
  ];
}

export interface InlineConflictEditorProps {
  repoPath: string;
  file: string;
  onBack: () => void;
  /** The result was written and staged. */
  onResolved: () => void;
}

/** One conflicted file: pick a side or edit the result by hand, then mark it resolved. */
export function InlineConflictEditor({ repoPath, file, onBack, onResolved }: InlineConflictEditorProps) {
  const [versions, setVersions] = useState<ConflictVersions | null>(null);
  const [result, setResult] = useState("");
  const [tab, setTab] = useState<Tab>("result");
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const words = useSideWords();
  const tabs = tabsOf(words);
  const focusTimer = useRef<number | null>(null);

  useEffect(() => {
    let alive = true;
    readConflictVersions(repoPath, file).then(
      (v) => {
        if (!alive) return;
        setVersions(v);
        setResult(v.working);
      },
      (e: unknown) => alive && setLoadError(errorMessage(e)),
    );
    return () => {
      alive = false;
    };
  }, [repoPath, file]);

  useEffect(
    () => () => {
      if (focusTimer.current !== null) window.clearTimeout(focusTimer.current);
    },
    [],
  );

  const accept = (side: "ours" | "theirs" | "base") => {
    if (!versions) return;
    setResult(versions[side]);
    setTab("result");
    if (focusTimer.current !== null) window.clearTimeout(focusTimer.current);
    focusTimer.current = window.setTimeout(() => area.current?.focus(), 50);
  };

  const save = async () => {
    if (saving) return;
    setSaving(true);
    setError(null);
    try {
      await writeResolved(repoPath, file, result);
      onResolved();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  const keepSide = async (side: "ours" | "theirs") => {
    if (saving) return;
    setSaving(true);
    setError(null);
    try {
      await resolveConflict(repoPath, file, side);
      onResolved();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  if (!versions) {
    return (
      <div className="flex h-[420px] flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
        {loadError === null ? (
          <span className="flex items-center gap-2">
            <Spinner /> Loading conflict versions...
          </span>
        ) : (
          <>
            <span role="alert" className="text-destructive">
              {loadError}
            </span>
            <Button size="sm" variant="outline" onClick={onBack}>
              Go Back
            </Button>
          </>
        )}
      </div>
    );
  }

  const header = (
    <div className="flex items-center justify-between gap-2">
      <span className="truncate font-mono font-medium" title={file}>
        {file}
      </span>
      <Button size="sm" variant="ghost" onClick={onBack}>
        <ArrowLeft /> Back to list
      </Button>
    </div>
  );

  // A file one side deleted has no text on that side (and the work tree holds the other's), and
  // a binary file, text that is not UTF-8 or a file too large to read comes without its texts:
  // editing would write a side's text or the empty result over it, so only a side can be taken,
  // which for the side that deleted it is the deletion.
  const sides = sidesOf(versions);
  const textMergeable = versions.textMergeable !== false;
  if (needsWholeFileChoice(sides, textMergeable)) {
    return (
      <div className="flex h-[420px] min-w-0 flex-col gap-2 text-[12px]" aria-label={`Resolving ${file}`}>
        {header}
        <WholeFileChoice
          className="p-0"
          file={file}
          sides={sides}
          textMergeable={textMergeable}
          ours={versions.ours}
          theirs={versions.theirs}
          busy={saving}
          error={error}
          onTake={(side) => void keepSide(side)}
        />
      </div>
    );
  }

  return (
    <div className="flex h-[420px] min-w-0 flex-col gap-2 text-[12px]" aria-label={`Resolving ${file}`}>
      {header}
      <div className="flex items-center gap-1.5">
        <span className="text-muted-foreground">Accept:</span>
        {(["ours", "theirs"] as const).map((side) => (
          <Button key={side} size="sm" variant="outline" className="h-6" onClick={() => accept(side)} aria-label={`Accept ${words[side].short}`}>
            {words[side].name}
          </Button>
        ))}
        <Button size="sm" variant="outline" className="h-6" onClick={() => accept("base")} aria-label="Accept base">
          Base
        </Button>
        {hasConflictMarkers(result) && (
          <span className="ml-auto text-amber-600 dark:text-amber-400">⚠ Conflict markers detected in result</span>
        )}
      </div>
      <div role="tablist" aria-label="Versions" className="flex gap-1 border-b border-border">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            onClick={() => setTab(t.id)}
            className={cn(
              "-mb-px border-b-2 px-2 py-1",
              tab === t.id ? "border-brand text-foreground" : "border-transparent text-muted-foreground hover:text-foreground",
            )}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1">
        {tab === "result" ? (
          <textarea
            ref={area}
            aria-label="Result"
            spellCheck={false}
            value={result}
            onChange={(e) => setResult(e.target.value)}
            className="size-full resize-none rounded-md border border-input bg-background p-2 font-mono text-[12px] leading-5 outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
          />
        ) : (
          <ReadOnlyVersion text={versions[tab]} label={tabs.find((t) => t.id === tab)?.label ?? ""} />
        )}
      </div>
      <div className="flex items-center justify-end gap-2">
        {error !== null && (
          <span role="alert" className="mr-auto truncate text-destructive" title={error}>
            {error}
          </span>
        )}
        <Button size="sm" variant="outline" onClick={onBack}>
          Cancel
        </Button>
        <Button size="sm" onClick={() => void save()} disabled={saving}>
          {saving && <Spinner />}
          Mark Resolved
        </Button>
      </div>
    </div>
  );
}

function lineTone(line: string): string {
  if (line.startsWith("<<<<<<<")) return "font-bold text-red-600 dark:text-red-400";
  if (line.startsWith("=======")) return "font-bold text-amber-600 dark:text-amber-400";
  if (line.startsWith(">>>>>>>")) return "font-bold text-emerald-600 dark:text-emerald-400";
  return "";
}

function ReadOnlyVersion({ text, label }: { text: string; label: string }) {
  const lines = text.split("\n");
  return (
    <div
      aria-label={label}
      className="size-full overflow-auto rounded-md border border-border bg-muted/30 font-mono text-[12px] leading-5"
    >
      {lines.map((line, i) => (
        <div key={i} className="flex">
          <span className="w-10 shrink-0 select-none pr-2 text-right text-muted-foreground">{i + 1}</span>
          <span className={cn("whitespace-pre", lineTone(line))}>{line}</span>
        </div>
      ))}
    </div>
  );
}
