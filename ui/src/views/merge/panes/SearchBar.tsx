// Search and replace in the current file's result. The bar finds the matches and publishes them
// for the panes, which mark them and bring the current one into view.

import { CaseSensitive, ChevronDown, ChevronRight, ChevronUp, Regex, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { afterFrames } from "@/lib/frames";
import { shortcutHint } from "@/lib/shortcuts";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import {
  counterText,
  findMatches,
  matchAtOrAfter,
  replaceAll,
  replaceOne,
  resultLayout,
  stepMatch,
  type SearchOptions,
} from "../model/search";
import type { FileState, Resolution } from "../model/types";
import { NO_SEARCH, searchStore } from "./store";

/** The query applies this long after the last keystroke. */
export const QUERY_DELAY_MS = 150;

export interface SearchBarProps {
  state: FileState;
  open: boolean;
  /** The replace row is shown; the bar's own toggle changes it from there. */
  replace: boolean;
  onResolve: (conflictId: number, resolution: Resolution | null) => void;
  onClose: () => void;
  /** Told when the bar's toggle shows or hides the replace row. */
  onReplaceChange?: (open: boolean) => void;
}

const EMPTY_RESOLUTIONS: ReadonlyMap<number, Resolution> = new Map();

export function SearchBar({ open, ...rest }: SearchBarProps) {
  // Closed, the bar keeps nothing: opening again starts with an empty query.
  useEffect(() => {
    if (!open) searchStore.set(NO_SEARCH);
  }, [open]);
  return open ? <OpenSearchBar {...rest} /> : null;
}

function OpenSearchBar({ state, replace, onResolve, onClose, onReplaceChange }: Omit<SearchBarProps, "open">) {
  const [text, setText] = useState("");
  const [options, setOptions] = useState<SearchOptions>({ query: "", caseSensitive: false, regex: false });
  const [current, setCurrent] = useState(0);
  const [replacement, setReplacement] = useState("");
  const [replaceOpen, setReplaceOpen] = useState(replace);
  const [replaceProp, setReplaceProp] = useState(replace);
  if (replaceProp !== replace) {
    setReplaceProp(replace);
    setReplaceOpen(replace);
  }
  const field = useRef<HTMLInputElement>(null);
  const replaceField = useRef<HTMLInputElement>(null);
  /** After a replace: the position the next current match is looked for from. */
  const anchor = useRef<{ line: number; col: number } | null>(null);

  useEffect(() => {
    const timer = setTimeout(() => {
      setOptions((o) => (o.query === text ? o : { ...o, query: text }));
      setCurrent(0);
    }, QUERY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);

  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    if (replace) replaceField.current?.focus();
  }, [replace]);

  const regions = state.parseResult?.regions;
  const resolutions = state.resolutions ?? EMPTY_RESOLUTIONS;
  // The result's lines change with a choice, not with a key: typing searches them again only.
  const lines = useMemo(() => (regions ? resultLayout(regions, resolutions).lines : null), [regions, resolutions]);
  const matches = useMemo(() => (lines ? findMatches(lines, options) : []), [lines, options]);

  // A replace searched again: the current match is the first one after the replaced text.
  useEffect(() => {
    if (!anchor.current) return;
    const at = anchor.current;
    anchor.current = null;
    setCurrent(Math.max(0, matchAtOrAfter(matches, at.line, at.col)));
  }, [matches]);

  const shown = matches.length === 0 ? 0 : Math.min(current, matches.length - 1);
  // The panes redraw their rows for the marks: a frame later, so the count shows at once.
  useEffect(
    () => afterFrames(1, () => searchStore.set({ file: state.file, matches, current: shown })),
    [state.file, matches, shown],
  );
  useEffect(() => () => searchStore.set(NO_SEARCH), []);

  const step = (by: 1 | -1) => setCurrent(stepMatch(shown, matches.length, by));

  const close = () => {
    setText("");
    setReplaceOpen(false);
    onClose();
  };

  const replaceCurrent = () => {
    const match = matches[shown];
    if (!match || !regions) return;
    const changed = replaceOne(regions, resolutions, match, replacement);
    if (!changed) {
      step(1);
      return;
    }
    anchor.current = { line: match.line, col: match.col + replacement.length };
    onResolve(changed.conflictId, changed);
  };

  const replaceEvery = () => {
    if (!regions || matches.length === 0) return;
    const changed = replaceAll(regions, resolutions, matches, replacement);
    changed.forEach((resolution, id) => onResolve(id, resolution));
    setCurrent(0);
  };

  const toggleReplace = () => {
    setReplaceOpen(!replaceOpen);
    onReplaceChange?.(!replaceOpen);
  };

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      step(e.shiftKey ? -1 : 1);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };
  const onReplaceKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      replaceCurrent();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };

  const counter = counterText(shown, matches.length, options.query);
  const inputClass =
    "h-6 min-w-0 flex-1 rounded-sm border border-input bg-background px-2 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50";
  const toggleClass = (on: boolean) =>
    cn("size-6 rounded-sm text-muted-foreground", on && "bg-accent text-foreground ring-1 ring-ring/40");

  return (
    <div className="flex flex-col gap-1 border-b border-border bg-muted/30 px-2 py-1.5" data-testid="merge-search">
      <div className="flex items-center gap-1">
        <Button
          variant="ghost"
          size="icon-sm"
          className="size-6"
          title={replaceOpen ? "Hide replace" : `Show replace (${shortcutHint("⌘H")})`}
          aria-label={replaceOpen ? "Hide replace" : `Show replace (${shortcutHint("⌘H")})`}
          onClick={toggleReplace}
        >
          {replaceOpen ? <ChevronDown /> : <ChevronRight />}
        </Button>
        <input
          ref={field}
          className={inputClass}
          placeholder="Search..."
          aria-label="Search"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onSearchKey}
          spellCheck={false}
        />
        <Button
          variant="ghost"
          size="icon-sm"
          className={toggleClass(options.caseSensitive)}
          title="Case sensitive"
          aria-label="Case sensitive"
          aria-pressed={options.caseSensitive}
          onClick={() => {
            setOptions((o) => ({ ...o, caseSensitive: !o.caseSensitive }));
            setCurrent(0);
          }}
        >
          <CaseSensitive />
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          className={toggleClass(options.regex)}
          title="Regular expression"
          aria-label="Regular expression"
          aria-pressed={options.regex}
          onClick={() => {
            setOptions((o) => ({ ...o, regex: !o.regex }));
            setCurrent(0);
          }}
        >
          <Regex />
        </Button>
        <span
          className={cn("w-20 shrink-0 text-center text-xs tabular-nums text-muted-foreground", counter === "No results" && "text-red-500")}
          data-testid="merge-search-counter"
        >
          {counter}
        </span>
        <Button
          variant="ghost"
          size="icon-sm"
          className="size-6"
          title="Previous match (Shift+Enter)"
          aria-label="Previous match (Shift+Enter)"
          disabled={matches.length === 0}
          onClick={() => step(-1)}
        >
          <ChevronUp />
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          className="size-6"
          title="Next match (Enter)"
          aria-label="Next match (Enter)"
          disabled={matches.length === 0}
          onClick={() => step(1)}
        >
          <ChevronDown />
        </Button>
        <Button variant="ghost" size="icon-sm" className="size-6" title="Close" aria-label="Close search" onClick={close}>
          <X />
        </Button>
      </div>
      {replaceOpen && (
        <div className="flex items-center gap-1 pl-7">
          <input
            ref={replaceField}
            className={inputClass}
            placeholder="Replace..."
            aria-label="Replace"
            value={replacement}
            onChange={(e) => setReplacement(e.target.value)}
            onKeyDown={onReplaceKey}
            spellCheck={false}
          />
          <Button variant="outline" size="sm" className="h-6 px-2" disabled={matches.length === 0} onClick={replaceCurrent}>
            Replace
          </Button>
          <Button
            variant="outline"
            size="sm"
            className="h-6 px-2"
            title="Replace all"
            disabled={matches.length === 0}
            onClick={replaceEvery}
          >
            All
          </Button>
          <span className="w-[7.25rem] shrink-0" />
        </div>
      )}
    </div>
  );
}
