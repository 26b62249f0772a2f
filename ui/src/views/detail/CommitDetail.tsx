import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { FilesWithDiff, LoadingDiff } from "@/components/FilesWithDiff";
import { Badge } from "@/components/ui/badge";
import { Spinner } from "@/components/ui/spinner";
import type { LoadableDiff } from "@/lib/diff";
import { listen } from "@/lib/ipc";
import type { CommitDetail as Detail } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { DiffToolbar, DiffViewer, FileStatusBadge, newPathOf, readDiffWordWrap } from "@/views/diff";
import { IssueRefText } from "@/views/log/IssueRefText";
import { BlameView } from "./BlameView";
import { readCommitDetail, readFileDiff } from "@/data/detail";
import { DetailFileList } from "./DetailFileList";
import { FileHistoryView } from "./FileHistoryView";
import { authorLine, LoadCounter, moveChosen } from "./rules";

export type DetailTab = "diff" | "blame" | "history";
type Region = "files" | "message" | DetailTab;

const EMPTY_DIFF: LoadableDiff = { status: "empty", parsed: [], showBothGutters: false, raw: "" };

interface LoadedDetail {
  key: string;
  detail: Detail | null;
}

interface LoadedDiff {
  /** The commit and file the diff belongs to. */
  key: string;
  diff: LoadableDiff;
}

/** Per commit: what the user picked, reset whenever another commit is shown. */
interface Choice {
  key: string;
  file: string | null;
  tab: DetailTab;
  region: Region;
  blameLine: number | null;
}

const TABS: { id: DetailTab; label: string }[] = [
  { id: "diff", label: "Diff" },
  { id: "blame", label: "Blame" },
  { id: "history", label: "History" },
];

/** A commit's files, message and, for the chosen file, its diff, blame or history. */
export function CommitDetail({ repoPath, hash }: { repoPath: string; hash: string }) {
  const { layout, updateLayout, setSelectedCommitHash } = useRepoTab();
  const key = `${repoPath}\n${hash}`;

  // A jump from a blame block to its commit keeps the file, so the new commit opens on it.
  const [carry, setCarry] = useState<{ key: string; file: string } | null>(null);
  const fresh = (): Choice => ({
    key,
    file: carry?.key === key ? carry.file : null,
    tab: "diff",
    region: "files",
    blameLine: null,
  });
  const [choice, setChoice] = useState<Choice>(fresh);
  let current = choice;
  if (choice.key !== key) {
    current = fresh();
    setChoice(current);
  }
  const { file: chosen, tab, region, blameLine } = current;
  const update = useCallback((fields: Partial<Choice>) => setChoice((c) => ({ ...c, ...fields })), []);

  // ---- the commit --------------------------------------------------------------------------

  const [loaded, setLoaded] = useState<LoadedDetail>({ key: "", detail: null });
  const detailLoads = useRef(new LoadCounter());
  useEffect(() => {
    const isLatest = detailLoads.current.begin();
    readCommitDetail(repoPath, hash).then(
      (detail) => isLatest() && setLoaded({ key, detail }),
      () => isLatest() && setLoaded({ key, detail: null }),
    );
  }, [key, repoPath, hash]);
  const detailLoading = loaded.key !== key;
  const detail = detailLoading ? null : loaded.detail;
  const files = useMemo(() => detail?.files ?? [], [detail]);
  const chosenRow = useMemo(() => files.find((f) => f.file === chosen) ?? null, [files, chosen]);

  // ---- the chosen file's diff ---------------------------------------------------------------

  const { contextLines, ignoreWhitespace, ignoreBlankLines } = layout;
  const [loadedDiff, setLoadedDiff] = useState<LoadedDiff>({ key: "", diff: EMPTY_DIFF });
  const diffLoads = useRef(new LoadCounter());
  const diffKey = chosen === null ? null : `${key}\n${chosen}`;
  useEffect(() => {
    if (chosen === null || diffKey === null) {
      diffLoads.current.invalidate();
      return;
    }
    const isLatest = diffLoads.current.begin();
    readFileDiff({
      repoPath,
      file: chosen,
      staged: false,
      commitHash: hash,
      contextLines,
      ...(ignoreWhitespace ? { ignoreWhitespace: true } : {}),
      ...(ignoreBlankLines ? { ignoreBlankLines: true } : {}),
    }).then(
      (diff) => isLatest() && setLoadedDiff({ key: diffKey, diff }),
      () => isLatest() && setLoadedDiff({ key: diffKey, diff: EMPTY_DIFF }),
    );
  }, [repoPath, hash, chosen, diffKey, contextLines, ignoreWhitespace, ignoreBlankLines]);
  // An option change keeps the file's last diff on screen until the new one arrives; another
  // file or commit shows the loading note instead of a diff that is not its own.
  const diffLoading = diffKey !== null && loadedDiff.key !== diffKey;
  const diff = diffKey !== null && loadedDiff.key === diffKey ? loadedDiff.diff : EMPTY_DIFF;

  const [wordWrap, setWordWrap] = useState(readDiffWordWrap);

  // ---- navigation from elsewhere ----------------------------------------------------------

  useEffect(() => {
    let ended = false;
    const pending = listen("open-file-blame", ({ payload }) => {
      if (ended || !payload || payload.commitHash !== hash) return;
      setChoice({ key, file: payload.filePath, tab: "blame", region: "blame", blameLine: payload.line });
    });
    return () => {
      ended = true;
      pending.then((unlisten) => unlisten(), () => {});
    };
  }, [key, hash]);

  const openBlameCommit = useCallback(
    (commit: string) => {
      if (chosen !== null) setCarry({ key: `${repoPath}\n${commit}`, file: newPathOf(chosen) });
      setSelectedCommitHash(commit);
    },
    [chosen, repoPath, setSelectedCommitHash],
  );

  // ---- keys ---------------------------------------------------------------------------------

  const filesRef = useRef<HTMLDivElement | null>(null);
  const messageRef = useRef<HTMLDivElement | null>(null);
  const paneBodyRef = useRef<HTMLDivElement | null>(null);

  const onLeftKeyDown = (e: React.KeyboardEvent) => {
    if (e.defaultPrevented) return;
    const command = e.metaKey || e.ctrlKey;
    if (command && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "a") {
      e.preventDefault();
      selectText(region === "message" ? messageRef.current : filesRef.current);
      return;
    }
    const bare = !command && !e.shiftKey && !e.altKey;
    if (bare && (e.key === "ArrowUp" || e.key === "ArrowDown") && region === "files" && files.length > 0) {
      e.preventDefault();
      // The blame line stays: the next file's blame opens at the same line number.
      update({ file: moveChosen(files, chosen, e.key === "ArrowUp" ? -1 : 1) });
    }
  };

  const onPaneKeyDown = (e: React.KeyboardEvent) => {
    if (e.defaultPrevented || tab === "history") return;
    if ((e.metaKey || e.ctrlKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "a") {
      e.preventDefault();
      selectText(paneBodyRef.current);
    }
  };

  // ---- screen -------------------------------------------------------------------------------

  if (detailLoading) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-xs text-muted-foreground">
        <Spinner />
        Loading commit...
      </div>
    );
  }
  if (!detail) {
    return (
      <div className="flex h-full items-center justify-center text-xs text-muted-foreground">
        Failed to load commit detail
      </div>
    );
  }

  return (
    <FilesWithDiff
      className="h-full min-h-0"
      column={{
        id: "detail-left",
        pct: layout.detailLeftPanelPct,
        onResize: (pct) => updateLayout({ detailLeftPanelPct: pct }),
        props: { "aria-label": "Commit", onKeyDown: onLeftKeyDown },
      }}
      top={{
        id: "detail-files",
        pct: layout.detailFilesPct,
        minPct: 25,
        onResize: (pct) => updateLayout({ detailFilesPct: pct }),
        children: (
          <div className="flex h-full flex-col" onMouseDown={() => region !== "files" && update({ region: "files" })}>
            <div className="flex h-8 shrink-0 items-center gap-1.5 border-b border-border px-2">
              <span className="text-xs font-semibold">Files Changed</span>
              <Badge className="border border-border bg-transparent">{files.length}</Badge>
            </div>
            <div className="min-h-0 flex-1">
              <DetailFileList
                ref={filesRef}
                files={files}
                chosen={chosen}
                onChoose={(file) => update({ file, blameLine: null, region: "files" })}
              />
            </div>
          </div>
        ),
      }}
      bottom={{
        id: "detail-message",
        children: (
          <div className="flex h-full flex-col" onMouseDown={() => region !== "message" && update({ region: "message" })}>
            <div className="flex h-8 shrink-0 items-center border-b border-border px-2 text-xs font-semibold">
              Commit Message
            </div>
            <div className="min-h-0 flex-1 overflow-auto p-2">
              <div ref={messageRef}>
                <pre aria-label="Commit message" className="whitespace-pre-wrap break-words font-mono text-xs leading-relaxed">
                  <IssueRefText text={detail.message} />
                </pre>
                <div className="mt-3 text-[11px] text-muted-foreground">{authorLine(detail.author, detail.date)}</div>
                <div className="mt-1 select-all break-all font-mono text-[11px] text-muted-foreground">{detail.hash}</div>
              </div>
            </div>
          </div>
        ),
      }}
      pane={{
        id: "detail-pane",
        label: "File at commit",
        onMouseDown: () => region !== tab && update({ region: tab }),
        onKeyDown: onPaneKeyDown,
      }}
      path={chosen}
      badge={chosenRow && <FileStatusBadge status={chosenRow.status} />}
      tools={
        <>
          <div role="tablist" aria-label="File views" className="flex shrink-0 items-center gap-0.5">
            {TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={tab === t.id}
                className={cn(
                  "h-6 rounded-sm px-2 text-[11px]",
                  tab === t.id ? "bg-accent font-medium text-foreground" : "text-muted-foreground hover:bg-accent/60",
                )}
                onClick={() => update({ tab: t.id, region: t.id })}
              >
                {t.label}
              </button>
            ))}
          </div>
          {tab === "diff" && (
            <DiffToolbar layout={layout} onLayoutChange={updateLayout} wordWrap={wordWrap} onWordWrapChange={setWordWrap} />
          )}
        </>
      }
    >
      {chosen !== null && (
        <>
          {tab === "diff" && (
            <LoadingDiff bodyRef={paneBodyRef} loading={diffLoading}>
              <DiffViewer
                diff={diff}
                fileInfo={chosenRow}
                wordWrap={wordWrap}
                mode={layout.diffMode}
                largeDiffThreshold={layout.largeDiffThreshold}
              />
            </LoadingDiff>
          )}
          {tab === "blame" && (
            <BlameView
              ref={paneBodyRef}
              repoPath={repoPath}
              filePath={newPathOf(chosen)}
              commitHash={hash}
              scrollToLine={blameLine}
              onSelectCommit={openBlameCommit}
              onShowHistory={() => update({ tab: "history", region: "history" })}
            />
          )}
          {tab === "history" && <FileHistoryView repoPath={repoPath} filePath={newPathOf(chosen)} />}
        </>
      )}
    </FilesWithDiff>
  );
}

function selectText(element: HTMLElement | null) {
  const selection = window.getSelection();
  if (!element || !selection) return;
  const range = document.createRange();
  range.selectNodeContents(element);
  selection.removeAllRanges();
  selection.addRange(range);
}
