import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { FILTER_LABELS, type LogSearch, type SearchFields } from "./useLogSearch";

const fieldClass =
  "h-6 min-w-0 rounded-sm border border-input bg-background px-1.5 text-[12px] outline-none focus:ring-1 focus:ring-ring placeholder:text-muted-foreground";

function Field({
  search,
  name,
  placeholder,
  className,
  inputRef,
  tooltip,
}: {
  search: LogSearch;
  name: keyof SearchFields;
  placeholder: string;
  className?: string;
  inputRef?: React.Ref<HTMLInputElement>;
  tooltip?: string;
}) {
  const input = (
    <input
      ref={inputRef}
      aria-label={placeholder}
      placeholder={placeholder}
      value={search.fields[name]}
      onChange={(e) => search.setField(name, e.target.value)}
      className={`${fieldClass} ${className ?? ""}`}
      spellCheck={false}
    />
  );
  if (!tooltip) return input;
  return (
    <Tooltip>
      <TooltipTrigger asChild>{input}</TooltipTrigger>
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
}

export function SearchBar({ search }: { search: LogSearch }) {
  const messageRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const t = setTimeout(() => messageRef.current?.focus(), 50);
    return () => clearTimeout(t);
  }, []);

  const chips = FILTER_LABELS.filter(([key]) => search.fields[key] !== "");

  return (
    <div
      className="flex shrink-0 flex-col gap-1 border-b border-border bg-muted/30 px-2 py-1.5"
      role="search"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          search.clearAndClose();
        }
      }}
    >
      <div className="flex items-center gap-1.5">
        <Field search={search} name="message" placeholder="Message..." className="flex-[2]" inputRef={messageRef} />
        <Field search={search} name="author" placeholder="Author..." className="flex-1" />
        <Field
          search={search}
          name="after"
          placeholder="From..."
          className="w-24"
          tooltip="After date (e.g. 2024-01-15, yesterday, 2 weeks ago)"
        />
        <span className="text-muted-foreground">–</span>
        <Field
          search={search}
          name="before"
          placeholder="To..."
          className="w-24"
          tooltip="Before date (e.g. 2024-06-30, yesterday, 1 month ago)"
        />
        <Field search={search} name="filePath" placeholder="File path..." className="flex-1" />
        <Field search={search} name="hash" placeholder="SHA..." className="w-24 font-mono" />
        {search.busy && <Spinner label="Searching" />}
        <Tooltip>
          <TooltipTrigger asChild>
            <button
              type="button"
              aria-label="Close search"
              onClick={search.clearAndClose}
              className="rounded-sm p-0.5 text-muted-foreground hover:bg-accent hover:text-accent-foreground"
            >
              <X className="size-3.5" />
            </button>
          </TooltipTrigger>
          <TooltipContent>Close search (Esc)</TooltipContent>
        </Tooltip>
      </div>
      {chips.length > 0 && (
        <div className="flex flex-wrap items-center gap-1 text-[11px]">
          {chips.map(([key, label]) => (
            <span key={key} className="inline-flex items-center gap-0.5 rounded-sm bg-accent px-1.5 py-px" data-chip={key}>
              {label}: {search.fields[key]}
              <button
                type="button"
                aria-label={`Remove ${label} filter`}
                onClick={() => search.setField(key, "")}
                className="text-muted-foreground hover:text-foreground"
              >
                <X className="size-3" />
              </button>
            </span>
          ))}
          <button type="button" onClick={search.clearAll} className="px-1 text-muted-foreground hover:text-foreground hover:underline">
            Clear all
          </button>
        </div>
      )}
    </div>
  );
}
