import { ChevronRight, Globe, Lock } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { hasGithubToken, listGithubOrgs, listGithubRepos } from "@/data/setup";
import type { GithubRepoSummary } from "@/lib/types";
import { cn } from "@/lib/utils";
import { pushedAge } from "./rules";

/** A repository as the core lists it. */
export type GithubRepo = GithubRepoSummary;

const PER_PAGE = 30;

const LANGUAGE_COLOURS: Record<string, string> = {
  TypeScript: "#3178c6",
  JavaScript: "#f1e05a",
  Python: "#3572A5",
  Rust: "#dea584",
  Go: "#00ADD8",
  Java: "#b07219",
  Ruby: "#701516",
  C: "#555555",
  "C++": "#f34b7d",
  "C#": "#178600",
  Swift: "#F05138",
  Kotlin: "#A97BFF",
  Shell: "#89e051",
  HTML: "#e34c26",
  CSS: "#563d7c",
  Dart: "#00B4AB",
  PHP: "#4F5D95",
  Scala: "#c22d40",
  Lua: "#000080",
  Zig: "#ec915c",
};

interface Section {
  key: string;
  title: string;
  items: GithubRepo[];
  loading: boolean;
  page: number;
  hasMore: boolean;
  collapsed: boolean;
  loaded: boolean;
}

const section = (key: string, title: string): Section => ({
  key,
  title,
  items: [],
  loading: false,
  page: 1,
  hasMore: true,
  collapsed: true,
  loaded: false,
});

const FIXED = (): Section[] => [section("starred", "Starred"), section("owned", "Your Repositories"), section("collaborated", "Collaborated")];

function asRepos(value: unknown): GithubRepo[] {
  const list = Array.isArray(value) ? value : (value as { items?: unknown })?.items;
  return Array.isArray(list) ? (list as GithubRepo[]) : [];
}

interface Props {
  selected: GithubRepo | null;
  /** The user's login, once known. */
  login: string | null;
  /** `own`: the repository is the user's (theirs, or in their own, shared or organisations' lists). */
  onSelect: (repo: GithubRepo | null, own: boolean) => void;
}

/** The GitHub tab of the clone dialog: the user's lists by section, and a search. */
export function GithubBrowser({ selected, onSelect, login }: Props) {
  const [token, setToken] = useState<boolean | null>(null);
  const [sections, setSections] = useState<Section[]>(FIXED);
  const sectionsRef = useRef(sections);
  useEffect(() => {
    sectionsRef.current = sections;
  });
  const [query, setQuery] = useState("");
  useEffect(() => {
    let live = true;
    hasGithubToken().then(
      (has) => {
        if (!live) return;
        setToken(has);
        if (!has) return;
        listGithubOrgs().then(
          (orgs) => {
            if (!live) return;
            const logins = orgs
              .map((o) => (o as { login?: unknown }).login)
              .filter((l): l is string => typeof l === "string");
            setSections((s) => {
              const have = new Set(s.map((x) => x.key));
              return [...s, ...logins.filter((l) => !have.has(`org:${l}`)).map((l) => section(`org:${l}`, l))];
            });
          },
          () => {},
        );
      },
      () => live && setToken(false),
    );
    return () => {
      live = false;
    };
  }, []);

  const patch = (key: string, change: Partial<Section>) =>
    setSections((s) => s.map((x) => (x.key === key ? { ...x, ...change } : x)));

  const loadPage = useCallback((key: string, page: number) => {
    const current = sectionsRef.current.find((s) => s.key === key);
    if (!current || current.loading) return;
    patch(key, { loading: true });
    listGithubRepos(key, page, PER_PAGE).then(
      (answer) => {
        const items = asRepos(answer);
        setSections((s) =>
          s.map((x) =>
            x.key === key
              ? {
                  ...x,
                  items: page === 1 ? items : [...x.items, ...items],
                  page,
                  loading: false,
                  loaded: true,
                  hasMore: items.length === PER_PAGE,
                }
              : x,
          ),
        );
      },
      () => patch(key, { loading: false, loaded: true, hasMore: false }),
    );
  }, []);

  // The search, 300 ms after the last keystroke; a blank text shows the sections again.
  const [results, setResults] = useState<{ query: string; items: GithubRepo[]; page: number; full: boolean; loading: boolean } | null>(
    null,
  );
  const searchSeq = useRef(0);
  const search = useCallback((text: string, page: number) => {
    const mine = ++searchSeq.current;
    setResults((r) => ({ query: text, items: r?.query === text ? r.items : [], page: r?.page ?? 0, full: false, loading: true }));
    listGithubRepos("search", page, PER_PAGE, text).then(
      (answer) => {
        if (mine !== searchSeq.current) return;
        const items = asRepos(answer);
        setResults((r) => ({
          query: text,
          items: page === 1 || !r ? items : [...r.items, ...items],
          page,
          full: items.length === PER_PAGE,
          loading: false,
        }));
      },
      () => mine === searchSeq.current && setResults((r) => (r ? { ...r, full: false, loading: false } : r)),
    );
  }, []);
  const searchText = query.trim();
  useEffect(() => {
    if (searchText === "") return;
    const timer = setTimeout(() => search(searchText, 1), 300);
    return () => clearTimeout(timer);
  }, [searchText, search]);
  const shownResults =
    results && results.query === searchText ? results : { query: searchText, items: [], page: 0, full: false, loading: true };

  if (token === null) {
    return (
      <div className="flex h-[120px] items-center justify-center">
        <Spinner label="Checking for a GitHub token" />
      </div>
    );
  }
  if (!token) {
    return (
      <div className="grid h-[120px] place-content-center gap-1 text-center text-sm">
        <p className="font-medium">GitHub token not configured.</p>
        <p className="text-muted-foreground">Add your token in Settings to browse repositories.</p>
      </div>
    );
  }

  const ownKeys = new Set(sections.filter((s) => s.key !== "starred").flatMap((s) => s.items.map((r) => r.fullName)));
  const isOwn = (r: GithubRepo) => (login !== null && r.owner === login) || ownKeys.has(r.fullName);
  const item = (repo: GithubRepo) => (
    <RepoItem
      key={repo.fullName}
      repo={repo}
      selected={selected?.fullName === repo.fullName}
      onClick={() => (selected?.fullName === repo.fullName ? onSelect(null, false) : onSelect(repo, isOwn(repo)))}
    />
  );

  return (
    <div className="grid gap-2">
      <Input value={query} placeholder="Search repositories..." onChange={(e) => setQuery(e.target.value)} />
      <div role="listbox" aria-label="GitHub repositories" className="h-[280px] overflow-y-auto rounded-md border border-border">
        {query.trim() !== "" ? (
          <>
            {shownResults.loading && shownResults.items.length === 0 && <Note spinner text="Searching..." />}
            {!shownResults.loading && shownResults.page > 0 && shownResults.items.length === 0 && <Note text="No repositories found" />}
            {shownResults.items.filter((r) => isOwn(r)).length > 0 && <Heading text="Your repositories" />}
            {shownResults.items.filter((r) => isOwn(r)).map(item)}
            {shownResults.items.some((r) => !isOwn(r)) && <Heading text="GitHub" separated />}
            {shownResults.items.filter((r) => !isOwn(r)).map(item)}
            {shownResults.full && !shownResults.loading && (
              <MoreButton onClick={() => search(searchText, shownResults.page + 1)} />
            )}
          </>
        ) : (
          sections.map((s) => (
            <div key={s.key}>
              <button
                type="button"
                aria-expanded={!s.collapsed}
                onClick={() => {
                  patch(s.key, { collapsed: !s.collapsed });
                  if (s.collapsed && !s.loaded && !s.loading) loadPage(s.key, 1);
                }}
                className="flex w-full items-center gap-1.5 px-2 py-1.5 text-left text-sm font-medium hover:bg-accent"
              >
                <ChevronRight className={cn("size-4 transition-transform", !s.collapsed && "rotate-90")} />
                <span className="flex-1">{s.title}</span>
                {s.items.length > 0 && <span className="text-xs text-muted-foreground">{s.items.length}</span>}
              </button>
              {!s.collapsed && (
                <div>
                  {s.loading && s.items.length === 0 && <Note spinner text="Loading..." />}
                  {s.items.map(item)}
                  {s.hasMore && !s.loading && s.loaded && <MoreButton onClick={() => loadPage(s.key, s.page + 1)} />}
                  {s.loading && s.items.length > 0 && (
                    <div className="flex justify-center py-1">
                      <Spinner />
                    </div>
                  )}
                </div>
              )}
            </div>
          ))
        )}
      </div>
    </div>
  );
}

function Note({ text, spinner }: { text: string; spinner?: boolean }) {
  return (
    <p className="flex items-center justify-center gap-1.5 py-3 text-xs text-muted-foreground">
      {spinner && <Spinner />}
      {text}
    </p>
  );
}

function Heading({ text, separated }: { text: string; separated?: boolean }) {
  return (
    <p className={cn("px-3 pb-1 pt-2 text-xs font-semibold text-muted-foreground", separated && "border-t border-border")}>
      {text}
    </p>
  );
}

function MoreButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" onClick={onClick} className="w-full py-1.5 text-xs text-brand hover:underline">
      Load more...
    </button>
  );
}

function RepoItem({ repo, selected, onClick }: { repo: GithubRepo; selected: boolean; onClick: () => void }) {
  return (
    <div
      role="option"
      aria-selected={selected}
      tabIndex={0}
      onClick={onClick}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && onClick()}
      className={cn("grid gap-0.5 px-3 py-2 text-sm hover:bg-accent", selected && "bg-brand/10 ring-1 ring-inset ring-brand/40")}
    >
      <span className="flex items-center gap-1.5 font-medium">
        {repo.private ? <Lock className="size-3.5" /> : <Globe className="size-3.5" />}
        {repo.fullName}
      </span>
      {repo.description && <span className="line-clamp-2 text-xs text-muted-foreground">{repo.description}</span>}
      <span className="flex items-center gap-3 text-xs text-muted-foreground">
        {repo.language && (
          <span className="flex items-center gap-1">
            <span className="size-2.5 rounded-full" style={{ background: LANGUAGE_COLOURS[repo.language] ?? "#8b8b8b" }} />
            {repo.language}
          </span>
        )}
        {repo.pushedAt && <span>{pushedAge(repo.pushedAt)}</span>}
      </span>
    </div>
  );
}
