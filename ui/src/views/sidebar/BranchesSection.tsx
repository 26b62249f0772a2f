// The Branches section: the local branches as one tree, or in git-flow groups when the
// repository uses git-flow, with the safety analysis and create buttons in its header.

import { ChevronDown, ChevronRight, GitBranch, GitBranchPlus, Plus, ShieldCheck } from "lucide-react";
import { useMemo } from "react";
import { Spinner } from "@/components/ui/spinner";
import { shortcutHint } from "@/lib/shortcuts";
import type { BranchRow } from "@/lib/types";
import type { GitflowConfig } from "@/views/branches/naming";
import { BranchTree, UnbornBranchRow, type BranchRowEnv } from "./BranchTree";
import { IconButton, SectionHeader } from "./parts";
import { branchTree, gitflowGroups } from "./tree";

export interface BranchesSectionProps {
  branches: BranchRow[];
  gitflow: GitflowConfig | null;
  open: boolean;
  onToggle: () => void;
  /** The git-flow groups the user closed; kept by the sidebar, so a reload showing the spinner keeps them. */
  groupClosed: ReadonlySet<string>;
  onToggleGroup: (type: string) => void;
  /** A branch that has no commits yet, shown above the tree. */
  unbornBranch: string | null;
  classificationLoading: boolean;
  analyze: () => void;
  sourceOfNew: string;
  create: (source: string) => void;
  env: BranchRowEnv;
}

export function BranchesSection({
  branches,
  gitflow,
  open,
  onToggle,
  groupClosed,
  onToggleGroup,
  unbornBranch,
  classificationLoading,
  analyze,
  sourceOfNew,
  create,
  env,
}: BranchesSectionProps) {
  // Trees are rebuilt only when the rows change, not on every mark or hover.
  const groups = useMemo(
    () =>
      gitflow ? gitflowGroups(branches, gitflow).map((group) => ({ ...group, tree: branchTree(group.rows, group.prefix) })) : null,
    [branches, gitflow],
  );
  const plainTree = useMemo(() => (gitflow ? [] : branchTree(branches)), [branches, gitflow]);

  return (
    <>
      <SectionHeader
        label="Branches"
        icon={<GitBranch />}
        open={open}
        onToggle={onToggle}
        actions={
          <>
            <IconButton label="Analyze branch safety" onClick={analyze}>
              {classificationLoading ? <Spinner /> : <ShieldCheck />}
            </IconButton>
            <IconButton label="Create branch" hint={shortcutHint("⌘⇧N")} onClick={() => create(sourceOfNew)}>
              <GitBranchPlus />
            </IconButton>
          </>
        }
      />
      {open && (
        <div role="tree" aria-label="Branches">
          {unbornBranch !== null && <UnbornBranchRow branch={unbornBranch} />}
          {gitflow && groups ? (
            groups.map((group) => {
              const open = !groupClosed.has(group.type);
              const source = group.type === "hotfix" ? gitflow.productionBranch || "develop" : gitflow.developBranch || "develop";
              return (
                <div key={group.type}>
                  <div className="group flex h-6 items-center gap-1 pr-2 text-[12px] hover:bg-accent/50" style={{ paddingLeft: 8 }}>
                    <button
                      type="button"
                      aria-expanded={open}
                      onClick={() => onToggleGroup(group.type)}
                      className="flex min-w-0 flex-1 items-center gap-1 text-left font-medium [&_svg]:size-3.5"
                    >
                      {open ? <ChevronDown /> : <ChevronRight />}
                      {group.label}
                      <span className="ml-1 text-[11px] font-normal text-muted-foreground">{group.rows.length}</span>
                    </button>
                    {group.type !== "other" && (
                      <IconButton label={`New ${group.type} branch`} onClick={() => create(source)}>
                        <Plus />
                      </IconButton>
                    )}
                  </div>
                  {open && <BranchTree nodes={group.tree} env={env} />}
                </div>
              );
            })
          ) : (
            <BranchTree nodes={plainTree} env={env} />
          )}
        </div>
      )}
    </>
  );
}
