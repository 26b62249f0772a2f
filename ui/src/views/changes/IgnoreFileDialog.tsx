import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Spinner } from "@/components/ui/spinner";
import { addToGitignore } from "@/data/changes";
import { errorMessage } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import { ignoreChoices, ignoreEntries, type IgnoreOption } from "./ignore";

export interface IgnoreFileDialogProps {
  open: boolean;
  files: readonly string[];
  repoPath: string;
  onOpenChange: (open: boolean) => void;
}

type IgnoreScope = "repo" | "global";

/** Adds ignore entries for the chosen files to the repository's or the global ignore file. */
export function IgnoreFileDialog({ open, files, repoPath, onOpenChange }: IgnoreFileDialogProps) {
  const [option, setOption] = useState<IgnoreOption>("exact");
  const [scope, setScope] = useState<IgnoreScope>("repo");
  const [custom, setCustom] = useState("");
  const [directory, setDirectory] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const customRef = useRef<HTMLInputElement>(null);

  const single = files.length === 1;
  const choices = single ? ignoreChoices(files[0]) : null;
  const deepest = choices && choices.directories.length > 0 ? choices.directories[choices.directories.length - 1] : null;
  const chosenDirectory = directory ?? deepest;
  const entries = ignoreEntries(files, { option, custom, directory: chosenDirectory ?? undefined });

  useEffect(() => {
    if (option === "custom") customRef.current?.focus();
  }, [option]);

  const reset = () => {
    setOption("exact");
    setScope("repo");
    setCustom("");
    setDirectory(null);
    setError(null);
  };

  const close = () => {
    reset();
    onOpenChange(false);
  };

  const submit = async () => {
    if (entries.length === 0 || running) return;
    setRunning(true);
    setError(null);
    try {
      await addToGitignore(repoPath, entries, scope);
      void announceRefresh(repoPath, "mutation", ["status"]);
      close();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setRunning(false);
    }
  };

  const title = single ? "Ignore File" : `Ignore ${files.length} Files`;

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) close();
        else onOpenChange(true);
      }}
    >
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>
            {single ? "Choose how to ignore this file." : "Add these files to .gitignore so they are no longer tracked."}
          </DialogDescription>
        </DialogHeader>

        {single && choices ? (
          <div className="grid gap-3 text-sm">
            <code className="truncate rounded-sm bg-muted px-2 py-1 text-xs" title={files[0]}>
              {files[0]}
            </code>
            <RadioGroup value={option} onValueChange={(v) => setOption(v as IgnoreOption)} className="gap-2.5">
              <IgnoreOptionRow value="exact" label="Ignore exact filename" detail={choices.fileName} />
              {choices.extension !== null && (
                <IgnoreOptionRow
                  value="extension"
                  label={`Ignore all ${choices.extension} files`}
                  detail={`*${choices.extension}`}
                />
              )}
              {choices.directories.length === 1 && (
                <IgnoreOptionRow value="directory" label="Ignore everything beneath" detail={`${choices.directories[0]}/`} />
              )}
              {choices.directories.length > 1 && (
                <div className="flex items-center gap-2">
                  <RadioGroupItem value="directory" id="ignore-directory" />
                  <label htmlFor="ignore-directory" className="text-xs">
                    Ignore everything beneath
                  </label>
                  <Select
                    value={chosenDirectory ?? undefined}
                    onValueChange={(v) => {
                      setDirectory(v);
                      setOption("directory");
                    }}
                  >
                    <SelectTrigger className="min-w-0 flex-1 font-mono" aria-label="Directory">
                      <SelectValue />
                    </SelectTrigger>
                    <SelectContent>
                      {choices.directories.map((dir) => (
                        <SelectItem key={dir} value={dir} className="font-mono">
                          {dir}/
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                </div>
              )}
              <div className="grid gap-1.5">
                <div className="flex items-center gap-2">
                  <RadioGroupItem value="custom" id="ignore-custom" />
                  <label htmlFor="ignore-custom" className="text-xs">
                    Custom pattern
                  </label>
                </div>
                {option === "custom" && (
                  <Input
                    ref={customRef}
                    value={custom}
                    onChange={(e) => setCustom(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") void submit();
                    }}
                    placeholder="e.g. *.log, build/, **/*.tmp"
                    className="ml-5.5 h-7 w-auto font-mono text-xs"
                    spellCheck={false}
                  />
                )}
              </div>
            </RadioGroup>
          </div>
        ) : (
          <div className="grid gap-1.5 text-sm">
            <span className="text-xs text-muted-foreground">Files to ignore:</span>
            <ul className="max-h-40 overflow-auto rounded-sm bg-muted px-2 py-1 font-mono text-xs">
              {files.map((f) => (
                <li key={f} className="truncate" title={f}>
                  {f}
                </li>
              ))}
            </ul>
          </div>
        )}

        <div className="grid gap-1.5">
          <span className="text-xs text-muted-foreground">Add to:</span>
          <RadioGroup value={scope} onValueChange={(v) => setScope(v as IgnoreScope)} className="flex gap-4">
            <label className="flex items-center gap-2 text-xs">
              <RadioGroupItem value="repo" />
              This repository only
            </label>
            <label className="flex items-center gap-2 text-xs">
              <RadioGroupItem value="global" />
              Global gitignore
            </label>
          </RadioGroup>
        </div>

        {error && <p className="whitespace-pre-wrap break-words text-xs text-destructive">{error}</p>}

        <DialogFooter>
          <Button variant="outline" size="sm" onClick={close}>
            Cancel
          </Button>
          <Button size="sm" disabled={entries.length === 0 || running} onClick={() => void submit()}>
            {running && <Spinner />}
            {single ? "Ignore" : title}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function IgnoreOptionRow({ value, label, detail }: { value: IgnoreOption; label: string; detail: string }) {
  const id = `ignore-${value}`;
  return (
    <div className="flex min-w-0 items-center gap-2">
      <RadioGroupItem value={value} id={id} />
      <label htmlFor={id} className="flex min-w-0 items-baseline gap-2 text-xs">
        {label}
        <code className="truncate text-muted-foreground">{detail}</code>
      </label>
    </div>
  );
}
