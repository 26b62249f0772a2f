import { ChevronDown } from "lucide-react";
import { useMemo, useState } from "react";
import { Button } from "@/components/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import { plural } from "@/lib/plural";
import type { RepoSummary } from "@/lib/types";
import type { RecentRepos } from "@/state/tabs";
import { DeleteRepoDialog } from "./DeleteRepoDialog";
import { RepoRow } from "./RepoRow";
import { filterAndSortRepos, knownRepos, type RepoSort } from "./rules";
import { useRepoRemoval } from "./useRepoRemoval";

const SORTS: readonly { id: RepoSort; label: string }[] = [
  { id: "recent", label: "Recent" },
  { id: "name", label: "Name" },
  { id: "status", label: "Status" },
];

/** Every repository open or opened before, filtered and sorted, with the row actions and the deletion's confirmation. */
export function RepositoryList({
  paths,
  recent,
  summaries,
  onOpen,
  onForget,
  onClosePath,
}: {
  paths: readonly string[];
  recent: RecentRepos;
  summaries: ReadonlyMap<string, RepoSummary>;
  onOpen: (path: string) => void;
  onForget: (path: string) => void;
  onClosePath: (path: string) => void;
}) {
  const { deleting, setDeleting, deleteRunning, remove, deleteFromDisk } = useRepoRemoval(onForget, onClosePath);
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<RepoSort>("recent");
  const rows = useMemo(
    () => filterAndSortRepos(knownRepos(paths, recent, summaries), filter, sort),
    [paths, recent, summaries, filter, sort],
  );
  // Ages are read when the list is shown; the list is remounted each time its tab is chosen.
  const [now] = useState(Date.now);
  return (
    <div className="flex min-h-0 flex-1 flex-col p-4">
      <div className="mb-3 flex items-center gap-2">
        <input
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
          placeholder="Filter repositories..."
          aria-label="Filter repositories"
          className="h-8 w-72 rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-1 focus-visible:ring-ring"
        />
        <DropdownMenu modal={false}>
          <DropdownMenuTrigger asChild>
            <Button variant="outline" size="sm">
              {SORTS.find((x) => x.id === sort)?.label}
              <ChevronDown className="size-3" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start">
            {SORTS.map((x) => (
              <DropdownMenuItem key={x.id} onSelect={() => setSort(x.id)}>
                {x.label}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <span className="ml-auto text-xs text-muted-foreground">{plural(rows.length, "repo")}</span>
      </div>
      {rows.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          {filter.trim() ? "No repositories match your filter." : "No repositories found."}
        </p>
      ) : (
        <ul aria-label="Repositories" className="min-h-0 overflow-y-auto rounded-md border border-border">
          {rows.map((r) => (
            <RepoRow key={r.path} repo={r} now={now} onOpen={onOpen} onRemove={remove} onDelete={setDeleting} />
          ))}
        </ul>
      )}
      <DeleteRepoDialog
        path={deleting}
        running={deleteRunning}
        onCancel={() => setDeleting(null)}
        onConfirm={() => void deleteFromDisk()}
      />
    </div>
  );
}
