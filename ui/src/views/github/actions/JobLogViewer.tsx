import { X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { errorMessage } from "@/lib/errors";
import { workflowJobLogs } from "@/data/githubActions";
import { plural } from "@/lib/plural";
import { cn } from "@/lib/utils";
import { LOG_FONT_DEFAULT, nextFontSize, parseLogLine, splitLog, type AnsiColour, type LineTone } from "./logLines";

const SEGMENT_COLOUR: Record<AnsiColour, string> = {
  black: "text-zinc-900 dark:text-zinc-300",
  red: "text-red-600 dark:text-red-400",
  green: "text-green-600 dark:text-green-400",
  amber: "text-amber-600 dark:text-amber-400",
  blue: "text-blue-600 dark:text-blue-400",
  purple: "text-purple-600 dark:text-purple-400",
  cyan: "text-cyan-600 dark:text-cyan-400",
  lightgrey: "text-zinc-400",
  grey: "text-zinc-500",
  lightred: "text-red-400",
  lightgreen: "text-green-400",
  yellow: "text-yellow-500",
  lightblue: "text-blue-400",
  lightpurple: "text-purple-400",
  lightcyan: "text-cyan-400",
  white: "text-white",
};

const TONE: Record<Exclude<LineTone, null>, string> = {
  error: "text-red-600 dark:text-red-400",
  warning: "text-amber-600 dark:text-amber-400",
  success: "text-green-600 dark:text-green-400",
};

export interface JobLogViewerProps {
  repoPath: string;
  jobId: number;
  jobName: string;
  onClose: () => void;
}

/** A job's log: fetched each time the pane opens for a job. */
export function JobLogViewer({ repoPath, jobId, jobName, onClose }: JobLogViewerProps) {
  const [text, setText] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [fontSize, setFontSize] = useState(LOG_FONT_DEFAULT);

  useEffect(() => {
    // The pane is mounted afresh for each job, so the first state is already "loading".
    let live = true;
    workflowJobLogs(repoPath, jobId)
      .then((log) => live && setText(log))
      .catch((e: unknown) => live && setError(errorMessage(e)))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [repoPath, jobId]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.altKey) return;
      if (nextFontSize(LOG_FONT_DEFAULT, e.key) === null) return;
      // The window's own zoom keys must not act while the log has them.
      e.preventDefault();
      e.stopPropagation();
      setFontSize((size) => nextFontSize(size, e.key) ?? size);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const lines = useMemo(() => (text === null ? [] : splitLog(text).map(parseLogLine)), [text]);

  return (
    <div className="flex h-full min-h-0 flex-col border-l border-border" aria-label="Job log">
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-[12px]">
        <span className="truncate font-medium">{jobName}</span>
        {fontSize !== LOG_FONT_DEFAULT && <span className="text-muted-foreground">{fontSize}px</span>}
        {text !== null && <span className="text-muted-foreground">{plural(lines.length, "line")}</span>}
        <Button variant="ghost" size="icon-sm" className="ml-auto size-6" onClick={onClose} title="Close logs" aria-label="Close logs">
          <X className="size-3.5" />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto bg-muted/30 font-mono">
        {loading && (
          <div className="flex items-center gap-2 p-3 text-[12px] text-muted-foreground">
            <Spinner /> Loading logs...
          </div>
        )}
        {error && <div className="p-3 text-[12px] text-red-600 dark:text-red-400">{error}</div>}
        {!loading && !error && (
          <div style={{ fontSize: `${fontSize}px`, lineHeight: `${fontSize + 8}px` }} data-testid="log-lines">
            {lines.map((line, i) => (
              <div key={i} className={cn("flex whitespace-pre", line.tone && TONE[line.tone])} data-tone={line.tone ?? undefined}>
                <span className="w-[85px] shrink-0 select-none pr-2 text-right text-muted-foreground/60">{line.time ?? ""}</span>
                <span className="pr-3">
                  {line.segments
                    ? line.segments.map((s, j) => (
                        <span key={j} className={cn(s.bold && "font-bold", s.colour && SEGMENT_COLOUR[s.colour])}>
                          {s.text}
                        </span>
                      ))
                    : line.rest}
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
