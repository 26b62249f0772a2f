// The clean-up view's three lists: the kept branches (protected, or still active on the remote),
// the ones safe to delete with their checkboxes, and the unsafe ones kept for their work.

import { ArrowLeft, GitBranch, Plus, Shield } from "lucide-react";
import { Button } from "@/components/ui/button";
import type { BranchClassification, ClassifiedKept } from "@/lib/types";
import { IconAction, Row, Section, Tag } from "./parts";
import { promotable, safeEntryLabel, toggled, unsafeEntryLabel } from "./rules";

type SetNames = (change: (s: Set<string>) => Set<string>) => void;

export function KeptSection({
  c,
  kept,
  count,
  open,
  onToggle,
  setPromoted,
}: {
  c: BranchClassification;
  kept: ClassifiedKept[];
  count: number;
  open: boolean;
  onToggle: () => void;
  setPromoted: SetNames;
}) {
  return (
    <Section title="Kept Branches" count={count} open={open} onToggle={onToggle}>
      <p className="text-muted-foreground">Protected branches and branches still active on the remote. These will not be deleted.</p>
      {c.protected.map((name) => (
        <Row key={`p:${name}`}>
          <Shield className="size-3.5 text-blue-500" />
          <span className="min-w-0 flex-1 truncate">{name}</span>
          <Tag>protected</Tag>
        </Row>
      ))}
      {kept.map((k) => (
        <Row key={`k:${k.name}`}>
          <GitBranch className="size-3.5 text-muted-foreground" />
          <span className="min-w-0 flex-1 truncate" title={k.name}>
            {k.name}
          </span>
          <Tag>{k.reason}</Tag>
          {promotable(k) && (
            <IconAction title="Include in safe-to-delete list" onClick={() => setPromoted((s) => new Set(s).add(k.name))}>
              <Plus className="size-3.5" />
            </IconAction>
          )}
        </Row>
      ))}
    </Section>
  );
}

export function SafeSection({
  c,
  safeCount,
  safeNames,
  promotedEntries,
  selected,
  setSelected,
  setPromoted,
}: {
  c: BranchClassification;
  safeCount: number;
  safeNames: string[];
  promotedEntries: ClassifiedKept[];
  selected: Set<string>;
  setSelected: (change: Set<string> | ((s: Set<string>) => Set<string>)) => void;
  setPromoted: SetNames;
}) {
  return (
    <section aria-label="Safe to Delete" className="space-y-1.5">
      <div className="flex items-center gap-2">
        <h3 className="flex-1 font-semibold">
          Safe to Delete <span className="text-muted-foreground">({safeCount})</span>
        </h3>
        {safeCount > 0 && (
          <Button size="sm" variant="ghost" className="h-6 px-2 text-[11px]" title="Select all safe-to-delete branches" onClick={() => setSelected(new Set(safeNames))}>
            Select All
          </Button>
        )}
      </div>
      <p className="text-muted-foreground">Branches that have been fully merged or squash-merged into a protected branch and can be safely removed.</p>
      {safeCount === 0 && <p className="py-2 text-muted-foreground">No branches are safe to delete.</p>}
      {c.safe.map((b) => (
        <Row key={`s:${b.branch}`} onClick={() => setSelected((s) => toggled(s, b.branch))} selected={selected.has(b.branch)}>
          <input
            type="checkbox"
            aria-label={b.branch}
            checked={selected.has(b.branch)}
            onChange={() => setSelected((s) => toggled(s, b.branch))}
            onClick={(e) => e.stopPropagation()}
            className="size-3.5 accent-primary"
          />
          <span className="min-w-0 flex-1 truncate" title={b.branch}>
            {b.branch}
          </span>
          <span className="shrink-0 text-[11px] text-green-700 dark:text-green-400">{safeEntryLabel(b, c.protected)}</span>
        </Row>
      ))}
      {promotedEntries.map((k) => (
        <Row key={`pr:${k.name}`} onClick={() => setSelected((s) => toggled(s, k.name))} selected={selected.has(k.name)}>
          <input
            type="checkbox"
            aria-label={k.name}
            checked={selected.has(k.name)}
            onChange={() => setSelected((s) => toggled(s, k.name))}
            onClick={(e) => e.stopPropagation()}
            className="size-3.5 accent-primary"
          />
          <span className="min-w-0 flex-1 truncate">{k.name}</span>
          <span className="text-[11px] text-muted-foreground">on remote</span>
          <IconAction
            title="Move back to kept"
            onClick={() => {
              setPromoted((s) => new Set([...s].filter((n) => n !== k.name)));
              setSelected((s) => new Set([...s].filter((n) => n !== k.name)));
            }}
          >
            <ArrowLeft className="size-3.5" />
          </IconAction>
        </Row>
      ))}
    </section>
  );
}

export function UnsafeSection({ c, count, open, onToggle }: { c: BranchClassification; count: number; open: boolean; onToggle: () => void }) {
  return (
    <Section title="Unsafe — Keeping" count={count} open={open} onToggle={onToggle}>
      <p className="text-muted-foreground">These branches have unpushed commits, local-only work, or unmerged changes that would be lost if deleted.</p>
      {c.unsafe.map((b) => (
        <Row key={`u:${b.branch}`}>
          <GitBranch className="size-3.5 text-amber-500" />
          <span className="min-w-0 flex-1 truncate" title={b.branch}>
            {b.branch}
          </span>
          <span className="shrink-0 text-[11px] text-amber-600 dark:text-amber-400">{unsafeEntryLabel(b)}</span>
        </Row>
      ))}
    </Section>
  );
}
