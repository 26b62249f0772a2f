import { ChevronDown } from "lucide-react";
import { useCallback, useEffect, useId, useReducer, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { configEntries, defaultPrompts, setConfigValue, testCustomPrompt, unsetConfigValue } from "@/data/aiSettings";
import { errorMessage, notifySuccess, reportError } from "@/lib/errors";
import type { ConfigDetail, DefaultPrompts } from "@/lib/types";
import { cn } from "@/lib/utils";
import { ConfirmDialog } from "@/views/github/releases/dialogs";
import { MarkdownEditor } from "@/views/github/markdown/Markdown";
import {
  canRestore,
  canTest,
  IDLE_TRIAL,
  isErrorAnswer,
  PROMPT_BADGES,
  PROMPT_DEFINITIONS,
  promptState,
  trialReducer,
  type PromptDefinition,
  type PromptSource,
  type PromptState,
} from "./prompts";

export function PromptSourceBadge({ source }: { source: PromptSource }) {
  const badge = PROMPT_BADGES[source];
  return <span className={cn("inline-flex h-4 items-center rounded-full px-1.5 text-[10px] font-medium", badge.className)}>{badge.text}</span>;
}

interface EditorProps {
  repoPath: string;
  definition: PromptDefinition;
  state: PromptState;
  onClose: () => void;
  /** Whether the text differs from what is stored, told on every change. */
  onDirtyChange: (dirty: boolean) => void;
  /** The card reloads: after a save or a restore. */
  onChanged: () => void;
  /** A trial ended; it was recorded as AI usage. */
  onTrialDone: () => void;
}

/** The prompt editor's body; mounted afresh on every opening, so it starts from the stored text. */
function PromptEditor({ repoPath, definition, state, onClose, onDirtyChange, onChanged, onTrialDone }: EditorProps) {
  const [text, setText] = useState(state.effectiveValue);
  // What is stored now: the text the dialog opened with, or the default once restored.
  const [stored, setStored] = useState(state.effectiveValue);
  const [saving, setSaving] = useState(false);
  const [trial, dispatch] = useReducer(trialReducer, IDLE_TRIAL);
  const [resultOpen, setResultOpen] = useState(true);
  const runNo = useRef(0);
  const fieldId = useId();

  // A trial still running when the dialog goes is dropped: its answer would land in a later opening.
  useEffect(
    () => () => {
      runNo.current++;
    },
    [],
  );

  const modified = text !== state.defaultValue;

  useEffect(() => {
    onDirtyChange(text !== stored);
  }, [text, stored, onDirtyChange]);

  const test = () => {
    if (!canTest(text, trial)) return;
    const run = ++runNo.current;
    dispatch({ type: "start", run });
    setResultOpen(true);
    testCustomPrompt(repoPath, definition.feature, text).then(
      (answer) => {
        dispatch({ type: "answer", run, text: answer });
        onTrialDone();
      },
      (error: unknown) => {
        dispatch({ type: "failure", run, message: errorMessage(error) });
        onTrialDone();
      },
    );
  };

  const save = async (global: boolean) => {
    if (saving || text.trim() === "") return;
    setSaving(true);
    try {
      await setConfigValue(repoPath, definition.key, text, global);
      notifySuccess("Prompt saved", `${definition.label} prompt saved to ${global ? "global" : "repo"} config.`);
      onChanged();
      onClose();
    } catch (error) {
      reportError("Failed to save prompt", error);
    } finally {
      setSaving(false);
    }
  };

  const restore = async () => {
    if (saving) return;
    setSaving(true);
    // Both files: a copy in either would still win over the built-in prompt.
    await unsetConfigValue(repoPath, definition.key, false).catch(() => {});
    await unsetConfigValue(repoPath, definition.key, true).catch(() => {});
    setText(state.defaultValue);
    setStored(state.defaultValue);
    setSaving(false);
    notifySuccess("Prompt restored to default");
    onChanged();
  };

  const blank = text.trim() === "";
  const running = trial.status === "running";

  return (
    <>
      <DialogHeader>
        <DialogTitle>{`Edit ${definition.label} Prompt`}</DialogTitle>
        <DialogDescription>{definition.description}</DialogDescription>
      </DialogHeader>
      <div className="flex items-center gap-2 text-xs">
        <span className="text-muted-foreground">Source:</span>
        <PromptSourceBadge source={state.effectiveSource} />
        {modified && <span className="text-amber-600 dark:text-amber-400">Modified</span>}
      </div>
      <div className="h-72 min-h-0">
        <label htmlFor={fieldId} className="sr-only">{`${definition.label} prompt`}</label>
        <MarkdownEditor id={fieldId} value={text} onChange={setText} placeholder="Enter your custom system prompt..." fillHeight />
      </div>
      {trial.status !== "idle" && (
        <section aria-label="Test Result" className="rounded-md border border-border">
          <button
            type="button"
            aria-expanded={resultOpen}
            onClick={() => setResultOpen((o) => !o)}
            className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-xs font-medium"
          >
            <ChevronDown className={cn("size-3.5 transition-transform", !resultOpen && "-rotate-90")} />
            Test Result
            {running && <Spinner className="ml-auto" label="Testing" />}
          </button>
          {resultOpen && (
            <div className="max-h-48 overflow-auto border-t border-border px-3 py-2 text-xs">
              {trial.status === "running" ? (
                <p className="text-muted-foreground">Generating...</p>
              ) : isErrorAnswer(trial.text) ? (
                <p role="alert" className="whitespace-pre-wrap text-red-600 dark:text-red-400">
                  {trial.text}
                </p>
              ) : (
                <pre className="whitespace-pre-wrap font-mono">{trial.text}</pre>
              )}
            </div>
          )}
        </section>
      )}
      <DialogFooter className="sm:justify-between">
        <Button
          variant="outline"
          size="sm"
          className="text-red-600 hover:text-red-700 dark:text-red-400"
          onClick={() => void restore()}
          disabled={saving || !canRestore(text, state)}
        >
          Restore Default
        </Button>
        <div className="flex gap-2">
          <Button variant="outline" size="sm" onClick={test} disabled={!canTest(text, trial)}>
            {running && <Spinner />}
            Test
          </Button>
          <Button variant="outline" size="sm" onClick={() => void save(true)} disabled={saving || blank}>
            Save Global
          </Button>
          <Button size="sm" onClick={() => void save(false)} disabled={saving || blank}>
            Save
          </Button>
        </div>
      </DialogFooter>
    </>
  );
}

interface Loaded {
  defaults: Partial<DefaultPrompts> | null;
  entries: ConfigDetail[] | null;
}

export interface PromptsCardProps {
  repoPath: string;
  onTrialDone?: () => void;
}

/** "AI Prompts": the three system prompts, each with its source, an editor and a trial run. */
export function PromptsCard({ repoPath, onTrialDone }: PromptsCardProps) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [editing, setEditing] = useState<PromptDefinition | null>(null);
  const [opening, setOpening] = useState(0);
  const [askDiscard, setAskDiscard] = useState(false);
  const dirty = useRef(false);
  const loadNo = useRef(0);

  const close = () => {
    dirty.current = false;
    setAskDiscard(false);
    setEditing(null);
  };
  // Escape, the close cross and a click outside all come here; unsaved text is not dropped unasked.
  const requestClose = () => {
    if (dirty.current) setAskDiscard(true);
    else close();
  };
  const onDirtyChange = useCallback((d: boolean) => {
    dirty.current = d;
  }, []);

  const load = useCallback(() => {
    const no = ++loadNo.current;
    // Failures are quiet: a missing default reads as empty, missing entries as nothing stored.
    void Promise.all([defaultPrompts().catch(() => null), configEntries(repoPath).catch(() => null)]).then(
      ([defaults, entries]) => {
        if (no === loadNo.current) setLoaded({ defaults, entries });
      },
    );
  }, [repoPath]);

  useEffect(() => {
    load();
  }, [load]);

  if (!loaded) return null;
  const stateOf = (d: PromptDefinition) => promptState(d, loaded.defaults, loaded.entries);

  return (
    <Card>
      <CardHeader>
        <CardTitle>AI Prompts</CardTitle>
        <CardDescription>Customize the system prompts for AI features. Prompts support markdown.</CardDescription>
      </CardHeader>
      <CardContent>
        <ul className="flex flex-col">
          {PROMPT_DEFINITIONS.map((d) => (
            <li key={d.feature} aria-label={d.label} className="flex items-center gap-2 border-b border-border/60 py-2 last:border-b-0">
              <span className="text-sm">{d.label}</span>
              <PromptSourceBadge source={stateOf(d).effectiveSource} />
              <Button
                variant="outline"
                size="sm"
                className="ml-auto h-6 text-[11px]"
                aria-label={`Edit ${d.label} prompt`}
                onClick={() => {
                  setOpening((n) => n + 1);
                  setEditing(d);
                }}
              >
                Edit
              </Button>
            </li>
          ))}
        </ul>
      </CardContent>
      <Dialog open={editing !== null} onOpenChange={(open) => !open && requestClose()}>
        <DialogContent className="sm:max-w-2xl">
          {editing && (
            <PromptEditor
              key={opening}
              repoPath={repoPath}
              definition={editing}
              state={stateOf(editing)}
              onClose={close}
              onDirtyChange={onDirtyChange}
              onChanged={load}
              onTrialDone={() => onTrialDone?.()}
            />
          )}
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        open={askDiscard}
        title="Discard changes?"
        text={`Your changes to the ${editing?.label ?? ""} prompt have not been saved.`}
        action="Discard"
        busyAction="Discard"
        busy={false}
        onCancel={() => setAskDiscard(false)}
        onConfirm={close}
      />
    </Card>
  );
}
