import { ChevronDown } from "lucide-react";
import type { Dispatch, SetStateAction } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { plural } from "@/lib/plural";
import { cn } from "@/lib/utils";
import { lastPathComponent, RANGES, repoFilterLabel } from "./rules";

export interface FilterProps {
  repoPaths: readonly string[];
  author: string;
  setAuthor: (a: string) => void;
  authors: readonly string[];
  selected: readonly string[];
  setSelected: Dispatch<SetStateAction<string[]>>;
  days: number;
  setDays: (d: number) => void;
}

/** The author, repository and range filters: in the panel's header and again in a chart's detail dialog. */
// The pickers open non-modal menus: a modal one locks the page's scroll by adding a style sheet
// and blocking pointer events on the body, and restyling the whole page for that took 30-40 ms
// of each opening and choice here.
export function InsightFilters({ repoPaths, author, setAuthor, authors, selected, setSelected, days, setDays }: FilterProps) {
  const rangeLabel = RANGES.find((r) => r.days === days)?.label ?? plural(days, "day");
  return (
    <>
      <DropdownMenu modal={false}>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm">
            {author || "All authors"}
            <ChevronDown className="size-3" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="max-h-72 overflow-y-auto">
          <DropdownMenuItem onSelect={() => setAuthor("")}>All authors</DropdownMenuItem>
          {authors.map((a) => (
            <DropdownMenuItem key={a} onSelect={() => setAuthor(a)}>
              {a}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      {repoPaths.length > 1 && (
        <Popover>
          <PopoverTrigger asChild>
            <Button variant="outline" size="sm" className={cn(selected.length > 0 && "text-green-500")}>
              {repoFilterLabel(selected.length)}
            </Button>
          </PopoverTrigger>
          <PopoverContent align="end" className="w-60">
            <div className="mb-2 flex items-center justify-between text-xs font-medium">
              Filter by repo
              {selected.length > 0 && (
                <button type="button" className="text-muted-foreground hover:text-foreground" onClick={() => setSelected([])}>
                  Clear
                </button>
              )}
            </div>
            {repoPaths.map((p) => (
              <label key={p} className="flex items-center gap-2 py-1 text-xs">
                <Checkbox
                  checked={selected.includes(p)}
                  onCheckedChange={(on) =>
                    setSelected((prev) => (on === true ? [...prev, p] : prev.filter((x) => x !== p)))
                  }
                />
                {lastPathComponent(p)}
              </label>
            ))}
          </PopoverContent>
        </Popover>
      )}
      <DropdownMenu modal={false}>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm">
            {rangeLabel}
            <ChevronDown className="size-3" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {RANGES.map((r) => (
            <DropdownMenuItem key={r.days} onSelect={() => setDays(r.days)}>
              {r.label}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </>
  );
}
