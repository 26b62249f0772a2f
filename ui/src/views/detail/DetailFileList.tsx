import { useVirtualizer } from "@tanstack/react-virtual";
import { forwardRef, memo, useCallback, useEffect, useMemo, useRef } from "react";
import type { CommitDetailFile } from "@/lib/types";
import { cn } from "@/lib/utils";
import { FileStatusBadge } from "@/views/diff";
import { detailFileParts, detailFileStats } from "./rules";

export const DETAIL_ROW_HEIGHT = 24;
const OVERSCAN = 10;

interface DetailFileListProps {
  files: readonly CommitDetailFile[];
  chosen: string | null;
  onChoose: (file: string) => void;
}

/** The files of a commit, virtualised: a merge of thousands of files draws only what is on screen. */
export const DetailFileList = memo(
  forwardRef<HTMLDivElement, DetailFileListProps>(function DetailFileList({ files, chosen, onChoose }, ref) {
    const scrollRef = useRef<HTMLDivElement | null>(null);
    const getItemKey = useCallback((index: number) => files[index]?.file ?? index, [files]);
    const virtualizer = useVirtualizer({
      count: files.length,
      getScrollElement: () => scrollRef.current,
      estimateSize: () => DETAIL_ROW_HEIGHT,
      overscan: OVERSCAN,
      getItemKey,
    });

    const indexOf = useMemo(() => new Map(files.map((f, i) => [f.file, i])), [files]);
    useEffect(() => {
      if (chosen === null) return;
      const index = indexOf.get(chosen);
      if (index !== undefined) virtualizer.scrollToIndex(index, { align: "auto" });
    }, [chosen, indexOf, virtualizer]);

    if (files.length === 0) {
      return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">No files changed</div>;
    }
    return (
      <div
        ref={(el) => {
          scrollRef.current = el;
          if (typeof ref === "function") ref(el);
          else if (ref) ref.current = el;
        }}
        role="listbox"
        aria-label="Files changed"
        className="h-full overflow-auto"
      >
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = files[item.index];
            return (
              <FileRow key={item.key} row={row} top={item.start} chosen={row.file === chosen} onChoose={onChoose} />
            );
          })}
        </div>
      </div>
    );
  }),
);

interface FileRowProps {
  row: CommitDetailFile;
  top: number;
  chosen: boolean;
  onChoose: (file: string) => void;
}

const FileRow = memo(function FileRow({ row, top, chosen, onChoose }: FileRowProps) {
  const { dir, name, from } = detailFileParts(row.file);
  const stats = detailFileStats(row);
  return (
    <div
      role="option"
      aria-selected={chosen}
      data-path={row.file}
      className={cn(
        "absolute left-0 flex w-full cursor-default items-center gap-1.5 px-2 text-xs",
        chosen ? "bg-sky-500/20" : "hover:bg-accent",
      )}
      style={{ top, height: DETAIL_ROW_HEIGHT }}
      onClick={() => onChoose(row.file)}
    >
      <FileStatusBadge status={row.status} />
      <span className="min-w-0 flex-1 truncate" title={row.file}>
        {dir && <span className="text-muted-foreground">{dir}</span>}
        <span>{name}</span>
        {from !== null && <span className="text-muted-foreground"> ← {from}</span>}
      </span>
      {stats.binary ? (
        <span className="shrink-0 text-[11px] text-muted-foreground">binary</span>
      ) : (
        <span className="flex shrink-0 gap-1 text-[11px] tabular-nums">
          {stats.added !== null && <span className="text-green-600 dark:text-green-500">+{stats.added}</span>}
          {stats.removed !== null && <span className="text-red-600 dark:text-red-500">-{stats.removed}</span>}
        </span>
      )}
    </div>
  );
});
