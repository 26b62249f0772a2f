// The tags section: push, fetch and delete one tag; fetch every remote tag; push every local one.

import { CloudDownload, CloudOff, CloudUpload, Globe, Tag } from "lucide-react";
import { useRef, useState } from "react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { deleteTag, fetchRemoteTags, fetchTag, pushAllTags, pushTag } from "@/data/sidebarSections";
import { notifySuccess, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import { announceRefresh } from "@/lib/refresh";
import type { TagRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { toast } from "sonner";
import { CheckRow, Note, SubmitFooter } from "@/views/branches/parts";
import type { SidebarEvent } from "./data";
import { IconButton, SectionHeader, Tip } from "./parts";
import { deleteTagMessage, tagDeletedText, tagDeletion, tagPlace, tagsPushedText } from "./sections";

const quiet = () => {};

interface Props {
  repoPath: string;
  tags: readonly TagRow[];
  open: boolean;
  onToggle: () => void;
  selectedBranch: string | null;
  select: (value: string) => void;
  /** Applies a tag event to the sidebar's own list at once (the bus echo arrives later). */
  apply: (e: SidebarEvent) => void;
  reloadBranches: () => void;
}

export function TagsSection({ repoPath, tags, open, onToggle, selectedBranch, select, apply, reloadBranches }: Props) {
  const [busyTag, setBusyTag] = useState<string | null>(null);
  const [pushingAll, setPushingAll] = useState(false);
  const [fetchingAll, setFetchingAll] = useState(false);
  const running = useRef({ one: false, pushAll: false, fetchAll: false });
  const [deleting, setDeleting] = useState<TagRow | null>(null);

  const update = (name: string, fields: Partial<TagRow>) => {
    const payload = { name, ...fields };
    apply({ event: "tag-updated", payload });
    void emit("tag-updated", payload).catch(quiet);
  };

  const one = async (name: string, work: () => Promise<void>) => {
    if (running.current.one) return;
    running.current.one = true;
    setBusyTag(name);
    try {
      await work();
    } finally {
      running.current.one = false;
      setBusyTag(null);
    }
  };

  const push = (name: string) =>
    one(name, async () => {
      uiLog("git", "Pushing tag", { repo: repoNameOf(repoPath), tag: name });
      const started = performance.now();
      try {
        await pushTag(repoPath, name);
      } catch (error) {
        reportError("Push failed", error);
        return;
      }
      uiLog("git", "Tag pushed", { ms: Math.round(performance.now() - started) });
      notifySuccess("Pushed", `Tag ${name} pushed`);
      update(name, { hasLocal: true, hasRemote: true });
      void announceRefresh(repoPath, "mutation", ["log", "github"]);
    });

  const fetchOne = (name: string) =>
    one(name, async () => {
      try {
        await fetchTag(repoPath, name);
      } catch (error) {
        reportError("Fetch tag failed", error);
        return;
      }
      notifySuccess("Fetched", `Tag ${name} fetched from remote`);
      update(name, { hasLocal: true, hasRemote: true });
    });

  const fetchAll = async () => {
    if (running.current.fetchAll) return;
    running.current.fetchAll = true;
    setFetchingAll(true);
    try {
      await fetchRemoteTags(repoPath);
      for (const tag of tags) if (tagPlace(tag) === "remote") update(tag.name, { hasLocal: true, hasRemote: true });
      notifySuccess("Tags fetched", "Remote tags synced to local");
      reloadBranches();
    } catch (error) {
      reportError("Fetch tags failed", error);
    } finally {
      running.current.fetchAll = false;
      setFetchingAll(false);
    }
  };

  const pushAll = async () => {
    if (running.current.pushAll) return;
    const localOnly = tags.filter((t) => tagPlace(t) === "local");
    if (localOnly.length === 0) {
      toast("No local-only tags to push");
      return;
    }
    running.current.pushAll = true;
    setPushingAll(true);
    try {
      await pushAllTags(repoPath);
      notifySuccess("Tags pushed", tagsPushedText(localOnly.length));
      for (const tag of localOnly) update(tag.name, { hasLocal: true, hasRemote: true });
      void announceRefresh(repoPath, "mutation", ["log", "github"]);
    } catch (error) {
      reportError("Push tags failed", error);
    } finally {
      running.current.pushAll = false;
      setPushingAll(false);
    }
  };

  return (
    <>
      <SectionHeader
        label="Tags"
        icon={<Tag />}
        open={open}
        onToggle={onToggle}
        actions={
          <>
            <IconButton label="Fetch remote tags" onClick={() => void fetchAll()}>
              {fetchingAll ? <Spinner /> : <CloudDownload />}
            </IconButton>
            <IconButton label="Push all local tags to remote" onClick={() => void pushAll()}>
              {pushingAll ? <Spinner /> : <CloudUpload />}
            </IconButton>
          </>
        }
      />
      {open && (
        <div role="list" aria-label="Tags">
          {tags.length === 0 ? (
            <div className="py-1 pl-5 text-[12px] text-muted-foreground">No tags</div>
          ) : (
            tags.map((tag) => {
              const place = tagPlace(tag);
              const value = `tag:${tag.name}`;
              const spinning = busyTag === tag.name || (pushingAll && place === "local");
              return (
                <ContextMenu key={tag.name}>
                  <ContextMenuTrigger asChild>
                    <div
                      role="listitem"
                      aria-label={tag.name}
                      aria-selected={selectedBranch === value}
                      tabIndex={0}
                      onClick={() => select(value)}
                      className={cn(
                        "flex h-6 cursor-default items-center gap-1.5 pr-2 pl-5 text-[12px] hover:bg-accent/60",
                        selectedBranch === value && "bg-accent",
                      )}
                    >
                      <span className="min-w-0 flex-1 truncate">{tag.name}</span>
                      {spinning ? (
                        <Spinner className="size-3" />
                      ) : place === "local" ? (
                        <Tip label="Local only — not pushed to remote">
                          <span aria-label="Local only — not pushed to remote">
                            <CloudOff className="size-3 text-muted-foreground" />
                          </span>
                        </Tip>
                      ) : place === "remote" ? (
                        <Tip label="Remote only — not fetched locally">
                          <span aria-label="Remote only — not fetched locally">
                            <Globe className="size-3 text-blue-500" />
                          </span>
                        </Tip>
                      ) : null}
                    </div>
                  </ContextMenuTrigger>
                  <ContextMenuContent>
                    <ContextMenuItem disabled={place !== "local"} onSelect={() => void push(tag.name)}>
                      Push Tag
                    </ContextMenuItem>
                    <ContextMenuItem disabled={place !== "remote"} onSelect={() => void fetchOne(tag.name)}>
                      Fetch Tag
                    </ContextMenuItem>
                    <ContextMenuSeparator />
                    <ContextMenuItem destructive onSelect={() => setDeleting(tag)}>
                      Delete Tag
                    </ContextMenuItem>
                  </ContextMenuContent>
                </ContextMenu>
              );
            })
          )}
        </div>
      )}
      <DeleteTagDialog repoPath={repoPath} tag={deleting} onClose={() => setDeleting(null)} apply={apply} />
    </>
  );
}

function DeleteTagDialog({
  repoPath,
  tag,
  onClose,
  apply,
}: {
  repoPath: string;
  tag: TagRow | null;
  onClose: () => void;
  apply: (e: SidebarEvent) => void;
}) {
  const [alsoRemote, setAlsoRemote] = useState(false);
  const [running, setRunning] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  // Every opening starts with the remote box off.
  if (tag && shown !== tag.name) {
    setShown(tag.name);
    setAlsoRemote(false);
  } else if (!tag && shown !== null) {
    setShown(null);
  }
  const place = tag ? tagPlace(tag) : "local";

  const submit = async () => {
    if (!tag || running) return;
    const { deleteLocal, deleteRemote } = tagDeletion(tag, alsoRemote);
    setRunning(true);
    try {
      await deleteTag(repoPath, tag.name, deleteLocal, deleteRemote);
    } catch (error) {
      reportError("Delete failed", error);
      setRunning(false);
      return;
    }
    setRunning(false);
    // A tag whose remote copy stays keeps its row as remote-only.
    const payload = { name: tag.name, deletedLocal: deleteLocal, deletedRemote: deleteRemote || !tag.hasRemote };
    apply({ event: "tag-removed", payload });
    void emit("tag-removed", { name: tag.name, deletedLocal: deleteLocal, deletedRemote: deleteRemote }).catch(quiet);
    void announceRefresh(repoPath, "mutation", ["github"]);
    notifySuccess("Tag deleted", tagDeletedText(tag.name, deleteLocal, deleteRemote));
    onClose();
  };

  return (
    <Dialog open={tag !== null} onOpenChange={(o) => !o && !running && onClose()}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Delete Tag</DialogTitle>
          <DialogDescription>{tag ? deleteTagMessage(tag) : ""}</DialogDescription>
        </DialogHeader>
        {place === "both" && (
          <>
            <CheckRow checked={alsoRemote} onChange={setAlsoRemote} disabled={running}>
              Also delete from remote
            </CheckRow>
            {!alsoRemote && <Note>Note: The tag will be re-created locally on the next fetch since it still exists on the remote.</Note>}
          </>
        )}
        <SubmitFooter onCancel={onClose} cancelDisabled={running} variant="destructive" disabled={running} onSubmit={submit}>
          {running && <Spinner className="mr-1 size-3" />}
          {place === "remote" ? "Delete from Remote" : "Delete Tag"}
        </SubmitFooter>
      </DialogContent>
    </Dialog>
  );
}
