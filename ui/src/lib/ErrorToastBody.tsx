export interface ErrorToastBodyProps {
  summary: string;
  hint?: string;
  /** Everything git said, shown only on request. */
  raw: string;
  open: boolean;
  /** Shows the toast again with the report folded the other way (the toast host sizes a toast by its content). */
  onToggle: () => void;
}

/** An error toast's description: one line of what failed, the hint, and git's own text folded away. */
export function ErrorToastBody({ summary, hint, raw, open, onToggle }: ErrorToastBodyProps) {
  return (
    <div className="flex min-w-0 flex-col gap-1">
      <span>{summary}</span>
      {hint && <span>{hint}</span>}
      <button
        type="button"
        className="self-start text-xs underline underline-offset-2 opacity-80 hover:opacity-100"
        aria-expanded={open}
        onClick={onToggle}
      >
        {open ? "Hide details" : "Details"}
      </button>
      {open && (
        <pre className="max-h-40 overflow-auto whitespace-pre-wrap break-words rounded-sm bg-black/5 p-1.5 font-mono text-[11px] dark:bg-white/5">
          {raw}
        </pre>
      )}
    </div>
  );
}
