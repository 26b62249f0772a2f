// Writing a new release or changing one: tag (existing or new), target (new releases only),
// title, notes that GitHub can generate, and the pre-release flag.

import { ArrowLeft, Check, GitBranch, GitCommitHorizontal, Loader2, Sparkles, Tag, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { repoNameOf, reportError, uiLog } from "@/lib/errors";
import { createRelease, generateReleaseNotes, readRecentCommits, readTagNames, updateRelease } from "@/data/releases";
import { relativeTime } from "@/lib/relativeTime";
import type { GithubRelease } from "@/lib/types";
import { cn } from "@/lib/utils";
import { MarkdownField } from "../markdown/Markdown";
import { ArchivedAware } from "./ReleaseList";
import { createArgs, formFromRelease, previousTag, savedToast, tagSearch, updateArgs, type ReleaseForm } from "./rules";

export interface ReleaseEditorProps {
  repoPath: string;
  /** The release being changed; null writes a new one. */
  release: GithubRelease | null;
  releases: readonly GithubRelease[];
  targetChoices: readonly string[];
  defaultTarget: string;
  archived: boolean;
  onBack: () => void;
  onSaved: (release: GithubRelease) => void;
}

export function ReleaseEditor({ repoPath, release, releases, targetChoices, defaultTarget, archived, onBack, onSaved }: ReleaseEditorProps) {
  const editing = release !== null;
  const [form, setForm] = useState<ReleaseForm>(() => formFromRelease(release, defaultTarget));
  const [tags, setTags] = useState<string[] | null>(null);
  const [saving, setSaving] = useState(false);
  const [generating, setGenerating] = useState(false);
  const set = (change: Partial<ReleaseForm>) => setForm((f) => ({ ...f, ...change }));

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    readTagNames(repoPath).then(
      (names) => live.current && setTags(names),
      () => live.current && setTags([]),
    );
  }, [repoPath]);

  // The branches arrive after the editor opens: the target follows until the user picks one.
  const targetTouched = useRef(false);
  useEffect(() => {
    if (!editing && !targetTouched.current && defaultTarget) setForm((f) => (f.target ? f : { ...f, target: defaultTarget }));
  }, [defaultTarget, editing]);

  const hasTag = form.tagName.trim() !== "";

  const generate = async () => {
    const tagName = form.tagName.trim();
    if (!tagName) {
      reportError("Enter a tag name first");
      return;
    }
    const repo = repoNameOf(repoPath);
    const operation = "release-notes";
    uiLog("ai", "Generating release notes", { repo, operation, tagName });
    const started = performance.now();
    setGenerating(true);
    try {
      const notes = await generateReleaseNotes({
        repoPath,
        tagName,
        targetCommitish: !editing && form.target.trim() ? form.target.trim() : null,
        previousTagName: previousTag(releases, tagName),
      });
      if (!live.current) return;
      setForm((f) => ({ ...f, title: f.title.trim() ? f.title : notes.name, notes: notes.body }));
      toast("Release notes generated");
      uiLog("ai", "Release notes generated", { repo, operation, ms: Math.round(performance.now() - started), bodyLength: notes.body.length });
    } catch (error) {
      uiLog("ai", "Release notes generation failed", { repo, operation, ms: Math.round(performance.now() - started), error: String(error) });
      reportError("Failed to generate notes", error);
    } finally {
      if (live.current) setGenerating(false);
    }
  };

  const save = async (draft: boolean) => {
    if (!hasTag) {
      reportError("Tag name is required");
      return;
    }
    setSaving(true);
    try {
      const saved = release
        ? await updateRelease(updateArgs(repoPath, release.id, form, draft))
        : await createRelease(createArgs(repoPath, form, draft));
      toast(savedToast(editing, draft));
      onSaved(saved);
    } catch (error) {
      reportError("Failed to save release", error);
    } finally {
      if (live.current) setSaving(false);
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex items-center gap-2 border-b border-border px-4 py-2">
        <Button variant="ghost" size="icon-sm" aria-label="Back" onClick={onBack}>
          <ArrowLeft className="size-4" />
        </Button>
        <h2 className="text-[14px] font-semibold">{editing ? "Edit Release" : "New Release"}</h2>
      </div>

      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4">
        <div className="flex flex-wrap items-center gap-2">
          <TagPicker tags={tags} value={form.tagName} onChange={(tagName) => set({ tagName })} />
          {!editing && (
            <TargetPicker
              repoPath={repoPath}
              choices={targetChoices}
              value={form.target}
              onChange={(target) => {
                targetTouched.current = true;
                set({ target });
              }}
            />
          )}
        </div>
        {!editing && hasTag && <p className="text-[11px] text-muted-foreground">Choose an existing tag, or create a new tag on publish.</p>}

        <label className="grid gap-1 text-[12px]">
          <span className="font-medium">Release title</span>
          <Input className="h-8 text-[13px]" placeholder="Title" value={form.title} onChange={(e) => set({ title: e.target.value })} />
        </label>

        <div className="flex min-h-[260px] flex-1 flex-col gap-1">
          <div className="flex items-center text-[12px]">
            <span className="font-medium" id="release-notes-label">
              Release notes
            </span>
            <Button
              variant="ghost"
              size="sm"
              className="ml-auto h-6 text-[12px]"
              title="Auto-generate release notes from GitHub"
              disabled={generating || !hasTag}
              onClick={() => void generate()}
            >
              {generating ? <Loader2 className="size-3.5 animate-spin" /> : <Sparkles className="size-3.5" />}
              Generate
            </Button>
          </div>
          <div className="min-h-0 flex-1" aria-labelledby="release-notes-label">
            <MarkdownField id="release-notes" fillHeight value={form.notes} onChange={(notes) => set({ notes })} placeholder="Describe this release..." />
          </div>
        </div>
      </div>

      <div className="flex items-center gap-2 border-t border-border px-4 py-2">
        <label className="flex items-center gap-2 text-[12px]">
          <Checkbox checked={form.prerelease} onCheckedChange={(c) => set({ prerelease: c === true })} />
          This is a pre-release
        </label>
        <div className="ml-auto flex gap-2">
          <ArchivedAware archived={archived}>
            <Button variant="outline" size="sm" className="h-7 text-[12px]" disabled={saving || archived} onClick={() => void save(true)}>
              Save Draft
            </Button>
          </ArchivedAware>
          <ArchivedAware archived={archived}>
            <Button size="sm" className="h-7 text-[12px]" disabled={saving || archived} onClick={() => void save(false)}>
              {saving && <Loader2 className="size-3.5 animate-spin" />}
              Publish Release
            </Button>
          </ArchivedAware>
        </div>
      </div>
    </div>
  );
}

function PopoverHead({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <div className="mb-2 flex items-center justify-between text-[12px] font-semibold">
      {title}
      <button type="button" aria-label="Close" className="text-muted-foreground hover:text-foreground" onClick={onClose}>
        <X className="size-3.5" />
      </button>
    </div>
  );
}

function TagPicker({ tags, value, onChange }: { tags: string[] | null; value: string; onChange: (tag: string) => void }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const { matches, create } = useMemo(() => tagSearch(tags ?? [], query), [tags, query]);
  const close = () => {
    setOpen(false);
    setQuery("");
  };
  const choose = (tag: string) => {
    onChange(tag);
    close();
  };
  return (
    <Popover open={open} onOpenChange={(o) => (o ? setOpen(true) : close())}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" className="h-7 font-mono text-[12px]">
          <Tag className="size-3.5" />
          {value.trim() || "Select tag"}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-80 p-2" aria-label="Select tag">
        <PopoverHead title="Select tag" onClose={close} />
        <Input autoFocus className="mb-2 h-7 text-[12px]" placeholder="Search or create a new tag" value={query} onChange={(e) => setQuery(e.target.value)} />
        <div className="max-h-60 overflow-auto text-[12px]">
          {tags === null ? (
            <p className="px-2 py-1 text-muted-foreground">Loading tags...</p>
          ) : (
            <>
              {matches.map((t) => (
                <button
                  key={t}
                  type="button"
                  className={cn("flex w-full items-center gap-2 rounded px-2 py-1 text-left font-mono hover:bg-accent", t === value && "font-bold")}
                  onClick={() => choose(t)}
                >
                  <Check className={cn("size-3", t === value ? "opacity-100" : "opacity-0")} />
                  {t}
                </button>
              ))}
              {matches.length === 0 && !create && <p className="px-2 py-1 text-muted-foreground">No matching tags</p>}
              {create && (
                <button type="button" className="mt-1 w-full rounded px-2 py-1 text-left hover:bg-accent" onClick={() => choose(create)}>
                  Create new tag: <span className="font-mono font-semibold">{create}</span>
                </button>
              )}
            </>
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}

interface RecentCommit {
  hash: string;
  message: string;
  date: number;
}

function TargetPicker({ repoPath, choices, value, onChange }: { repoPath: string; choices: readonly string[]; value: string; onChange: (target: string) => void }) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<"branches" | "commits">("branches");
  const [filter, setFilter] = useState("");
  const [commits, setCommits] = useState<RecentCommit[] | null>(null);
  const asked = useRef(false);

  const close = () => {
    setOpen(false);
    setFilter("");
    setTab("branches");
  };
  const choose = (target: string) => {
    onChange(target);
    close();
  };
  const showCommits = () => {
    setTab("commits");
    if (asked.current) return;
    asked.current = true;
    readRecentCommits(repoPath, 20).then(
      (log) => setCommits(log.map((c) => ({ hash: c.hash, message: c.message, date: c.date }))),
      () => setCommits([]),
    );
  };

  const q = filter.trim().toLowerCase();
  const branches = choices.filter((b) => b.toLowerCase().includes(q));
  const recent = (commits ?? []).filter((c) => c.hash.toLowerCase().includes(q) || c.message.toLowerCase().includes(q));
  const label = choices.length === 0 && !value ? "Loading branches..." : `Target: ${value || "select"}`;

  return (
    <Popover open={open} onOpenChange={(o) => (o ? setOpen(true) : close())}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" className="h-7 text-[12px]">
          <GitBranch className="size-3.5" />
          {label}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-96 p-2" aria-label="Pick a branch or recent commit">
        <PopoverHead title="Pick a branch or recent commit" onClose={close} />
        <div className="mb-2 flex gap-1 text-[12px]" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "branches"} className={cn("rounded px-2 py-0.5", tab === "branches" ? "bg-accent font-medium" : "text-muted-foreground")} onClick={() => setTab("branches")}>
            Branches
          </button>
          <button type="button" role="tab" aria-selected={tab === "commits"} className={cn("rounded px-2 py-0.5", tab === "commits" ? "bg-accent font-medium" : "text-muted-foreground")} onClick={showCommits}>
            Recent Commits
          </button>
        </div>
        <Input
          autoFocus
          className="mb-2 h-7 text-[12px]"
          placeholder={tab === "branches" ? "Filter branches..." : "Filter recent commits..."}
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        <div className="max-h-60 overflow-auto text-[12px]">
          {tab === "branches" ? (
            branches.length === 0 ? (
              <p className="px-2 py-1 text-muted-foreground">No matching branches</p>
            ) : (
              branches.map((b) => (
                <button key={b} type="button" className={cn("flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-accent", b === value && "font-bold")} onClick={() => choose(b)}>
                  <Check className={cn("size-3", b === value ? "opacity-100" : "opacity-0")} />
                  {b}
                </button>
              ))
            )
          ) : commits === null ? (
            <p className="flex items-center gap-2 px-2 py-1 text-muted-foreground">
              <Loader2 className="size-3 animate-spin" /> Loading commits...
            </p>
          ) : recent.length === 0 ? (
            <p className="px-2 py-1 text-muted-foreground">No matching commits</p>
          ) : (
            recent.map((c) => (
              <button key={c.hash} type="button" className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-accent" onClick={() => choose(c.hash)}>
                <GitCommitHorizontal className="size-3 shrink-0 text-muted-foreground" />
                <span className="font-mono text-muted-foreground">{c.hash.slice(0, 7)}</span>
                <span className="min-w-0 flex-1 truncate">{c.message}</span>
                <span className="shrink-0 text-[11px] text-muted-foreground">{relativeTime(c.date * 1000)}</span>
              </button>
            ))
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
