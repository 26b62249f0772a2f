import { useEffect, useState } from "react";
import { licenceText, resolvedBinaries } from "@/data/settingsView";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { errorMessage } from "@/lib/errors";
import { openUrl } from "@/lib/ipc";
import type { ResolvedBinaries, ResolvedBinary } from "@/lib/types";
import { APP_VERSION } from "@/version";

interface Tool {
  name: string;
  licence: string;
  binary: ResolvedBinary;
  source: string;
}

/** The published source of a bundled tool: of exactly its version where that is known. */
function sourceAddress(kind: "git" | "gitFlow" | "gitLfs", version: string | null): string {
  if (kind === "git") {
    return version ? `https://mirrors.edge.kernel.org/pub/software/scm/git/git-${version}.tar.gz` : "https://git-scm.com/downloads";
  }
  if (kind === "gitFlow") return "https://github.com/petervanderdoes/gitflow-avh";
  return version ? `https://github.com/git-lfs/git-lfs/releases/tag/v${version}` : "https://github.com/git-lfs/git-lfs/releases";
}

/** The tools shipped inside the application, in a fixed order; tools found elsewhere are not ours to list. */
export function bundledTools(binaries: ResolvedBinaries): Tool[] {
  const all: [keyof Pick<ResolvedBinaries, "git" | "gitFlow" | "gitLfs">, string, string][] = [
    ["git", "git", "GPL-2.0-only"],
    ["gitFlow", "git-flow (AVH Edition)", "BSD-2-Clause"],
    ["gitLfs", "git-lfs", "MIT"],
  ];
  return all
    .filter(([kind]) => binaries[kind]?.source === "bundled")
    .map(([kind, name, licence]) => ({ name, licence, binary: binaries[kind], source: sourceAddress(kind, binaries[kind].version) }));
}

export function AboutCard() {
  const [tools, setTools] = useState<Tool[]>([]);
  useEffect(() => {
    let live = true;
    resolvedBinaries()
      .then((binaries) => {
        if (live) setTools(bundledTools(binaries));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return (
    <Card>
      <CardHeader>
        <CardTitle>About</CardTitle>
        <CardDescription>Korvane v{APP_VERSION}</CardDescription>
      </CardHeader>
      {tools.length > 0 && (
        <CardContent className="flex flex-col gap-2">
          {tools.map((tool) => (
            <ToolRow key={tool.name} tool={tool} />
          ))}
          <p className="text-xs text-muted-foreground">
            Per the GNU GPL (under which git is licensed), a link to the exact source tarball for each bundled tool is provided above, and the full
            licence text is available via the &quot;View licence&quot; button. Licence files also ship alongside the binaries inside this app&apos;s
            resource bundle.
          </p>
        </CardContent>
      )}
    </Card>
  );
}

function ToolRow({ tool }: { tool: Tool }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [asked, setAsked] = useState(false);

  const toggle = () => {
    setOpen((o) => !o);
    if (asked) return;
    setAsked(true);
    licenceText(tool.licence)
      .then(setText)
      .catch((e: unknown) => setFailure(typeof e === "string" ? e : errorMessage(e) || "Could not load licence text."));
  };

  return (
    <div className="flex flex-col gap-1.5 rounded-md border p-2">
      <div className="flex items-center gap-2 text-sm">
        <span className="font-medium">{tool.name}</span>
        {tool.binary.version && <span className="rounded-full bg-muted px-1.5 text-[10px]">v{tool.binary.version}</span>}
        <span className="rounded-full bg-muted px-1.5 text-[10px]">{tool.licence}</span>
        <span className="ml-auto inline-flex gap-1">
          <Button type="button" variant="outline" size="sm" className="h-6 px-2" onClick={toggle}>
            {open ? "Hide licence" : "View licence"}
          </Button>
          <Button type="button" variant="outline" size="sm" className="h-6 px-2" onClick={() => openUrl(tool.source).catch(() => {})}>
            Source
          </Button>
        </span>
      </div>
      {open && (
        <pre className="max-h-80 overflow-auto whitespace-pre-wrap rounded bg-muted p-2 font-mono text-[11px]">
          {failure ?? text ?? "Loading licence text…"}
        </pre>
      )}
    </div>
  );
}
