// The merge editor's dialogs: the question before closing with files not written, the
// shortcut list, the jump to a conflict, and the guide shown on first use.

import { Check, Circle, CircleDot, GitMerge, Keyboard, ListTree } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { plural } from "@/lib/plural";
import { shortcutHint } from "@/lib/shortcuts";
import { acceptLabel, paneLayoutSentence, useSideWords, type SideWords } from "@/lib/sideWords";
import { readText, removeKey, writeText } from "@/lib/storage";
import type { ConflictRegion, FileState } from "../model/types";

export const ONBOARDING_KEY = "korvane-merge-onboarding-seen";

/** Whether the first-run guide is still to be shown. */
export function guideUnseen(): boolean {
  return readText(ONBOARDING_KEY, null) === null;
}

export function CloseDialog({
  open,
  onOpenChange,
  opTitle,
  onCloseWithoutSaving,
  onAbort,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  opTitle: string;
  onCloseWithoutSaving: () => void;
  onAbort: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>Unresolved Conflicts</DialogTitle>
          <DialogDescription>There are unresolved conflicts. What would you like to do?</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Continue Editing
          </Button>
          <Button variant="secondary" onClick={onCloseWithoutSaving}>
            Close Without Saving
          </Button>
          <Button variant="destructive" onClick={onAbort}>
            Abort {opTitle}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/**
 * The shortcut list, its keys in macOS notation: shown as this platform writes them. The side
 * keys name the sides as the operation under way holds them.
 */
export const shortcutsOf = (words: SideWords): ReadonlyArray<readonly [string, string]> => [
  ["⌥↑ / ⌥↓", "Navigate between conflicts"],
  ["1", acceptLabel(words, "ours")],
  ["2", acceptLabel(words, "theirs")],
  ["3", "Accept Both"],
  ["U", "Undo resolution"],
  ["⌘S", "Save / Mark resolved"],
  ["⌘[ / ⌘]", "Previous / Next file"],
  ["⌘B", "Toggle base panel"],
  ["⌘F", "Search"],
  ["⌘H", "Search & Replace"],
  ["⌘G", "Jump to conflict"],
  ["Enter", "Next match (in search)"],
  ["?", "Toggle this panel"],
  ["Esc", "Close dialog / help"],
];

export function ShortcutsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const words = useSideWords();
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-sm">
        <DialogHeader>
          <DialogTitle>Keyboard Shortcuts</DialogTitle>
        </DialogHeader>
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-xs">
          {shortcutsOf(words).map(([keys, what]) => (
            <div key={keys} className="contents">
              <dt className="font-mono">{shortcutHint(keys)}</dt>
              <dd>{what}</dd>
            </div>
          ))}
        </dl>
      </DialogContent>
    </Dialog>
  );
}

export function JumpDialog({
  open,
  onOpenChange,
  current,
  conflicts,
  onJump,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  current: FileState | null;
  conflicts: readonly ConflictRegion[];
  onJump: (index: number) => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Jump to Conflict</DialogTitle>
        </DialogHeader>
        <ul className="max-h-80 overflow-auto text-xs">
          {current &&
            conflicts.map((conflict, i) => (
              <li key={conflict.id}>
                <button
                  type="button"
                  className="flex w-full items-center gap-3 rounded px-2 py-1 text-left hover:bg-accent"
                  onClick={() => {
                    onJump(i);
                    onOpenChange(false);
                  }}
                >
                  {current.resolutions.has(conflict.id) ? <Check className="size-3 text-emerald-600" /> : <Circle className="size-3 text-red-500" />}
                  <span>#{i + 1}</span>
                  <span>line {conflict.startLine + 1}</span>
                  <span className="text-muted-foreground">{current.conflictClassifications.get(conflict.id) ?? ""}</span>
                  <span className="ml-auto">{plural(conflict.oursLines.length + conflict.theirsLines.length, "line")}</span>
                </button>
              </li>
            ))}
        </ul>
      </DialogContent>
    </Dialog>
  );
}

export function FirstRunGuide({ open, onClose }: { open: boolean; onClose: (showShortcuts: boolean) => void }) {
  const [dontShow, setDontShow] = useState(false);
  const words = useSideWords();
  const close = (showShortcuts: boolean) => {
    if (dontShow) writeText(ONBOARDING_KEY, "1");
    else removeKey(ONBOARDING_KEY);
    onClose(showShortcuts);
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !next && close(false)}>
      <DialogContent className="sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>Welcome to the Merge Editor</DialogTitle>
          <DialogDescription>Resolve conflicts visually with a 3-pane layout</DialogDescription>
        </DialogHeader>
        <div className="grid gap-3 text-xs">
          <GuideSection icon={<ListTree className="size-4" />} title="3-Pane Layout">
            {paneLayoutSentence(words)}
          </GuideSection>
          <GuideSection icon={<GitMerge className="size-4" />} title="Resolve Conflicts">
            Click {words.ours.name}, {words.theirs.name} or Both in the result pane, or use the Accept buttons in the side panes.
          </GuideSection>
          <GuideSection icon={<Keyboard className="size-4" />} title="Keyboard Shortcuts">
            1 2 3 to accept {words.ours.name} / {words.theirs.name} / Both, Alt+↑↓ to navigate conflicts, ? for all shortcuts.
          </GuideSection>
          <GuideSection icon={<CircleDot className="size-4" />} title="AI Resolution">
            Use the AI button in the toolbar to let AI suggest resolutions for remaining conflicts.
          </GuideSection>
        </div>
        <label className="flex items-center gap-2 text-xs">
          <Checkbox checked={dontShow} onCheckedChange={(v) => setDontShow(v === true)} />
          Don&apos;t show this again
        </label>
        <DialogFooter>
          <Button variant="outline" onClick={() => close(true)}>
            All Shortcuts
          </Button>
          <Button onClick={() => close(false)}>Get Started</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function GuideSection({ icon, title, children }: { icon: React.ReactNode; title: string; children: React.ReactNode }) {
  return (
    <div className="flex gap-3">
      <div className="mt-0.5 text-brand">{icon}</div>
      <div>
        <div className="font-semibold">{title}</div>
        <div className="text-muted-foreground">{children}</div>
      </div>
    </div>
  );
}
