import { Check, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { resolvedBinaries, setBinaryOverride, setBinaryPreference } from "@/data/gitSettings";
import { notifySuccess, reportError } from "@/lib/errors";
import { openDialog } from "@/lib/ipc";
import type { ResolvedBinaries } from "@/lib/types";
import { cn } from "@/lib/utils";
import { binarySourceBadge, preferenceToast, TOOLS } from "./model";
import { IconAction, SettingsCard, ToneBadge } from "./parts";

type Tool = (typeof TOOLS)[number];

const PREFERENCES = [
  { value: "auto", label: "Bundled", title: "Use Korvane's bundled tools (recommended)" },
  { value: "prefer_system", label: "System", title: "Use the tools installed on your system" },
] as const;

/** Which git, git-flow and git-lfs executables the core runs, and overriding them. */
export function BinariesCard() {
  const [state, setState] = useState<ResolvedBinaries | null>(null);
  const [loading, setLoading] = useState(true);
  const [busyTool, setBusyTool] = useState<ReadonlySet<string>>(new Set());
  const [changingPreference, setChangingPreference] = useState(false);
  // Where the shell has no file picker (browser mode), the path is typed in the row instead.
  const [typing, setTyping] = useState<{ kind: string; text: string } | null>(null);
  const loadNo = useRef(0);

  // Sets nothing before its answer, so that mounting can run it; a re-probe shows the
  // spinner first.
  const load = useCallback((): Promise<void> => {
    const no = ++loadNo.current;
    return resolvedBinaries()
      .then(
        (answer) => {
          if (no === loadNo.current) setState(answer);
        },
        (error: unknown) => reportError("Failed to resolve tool binaries", error),
      )
      .finally(() => {
        if (no === loadNo.current) setLoading(false);
      });
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const withTool = async (tool: Tool, run: () => Promise<void>) => {
    if (busyTool.has(tool.kind)) return;
    setBusyTool((s) => new Set(s).add(tool.kind));
    try {
      await run();
    } finally {
      setBusyTool((s) => {
        const next = new Set(s);
        next.delete(tool.kind);
        return next;
      });
    }
  };

  const applyOverride = (tool: Tool, path: string) =>
    withTool(tool, async () => {
      try {
        setState(await setBinaryOverride(tool.kind, path));
        notifySuccess(`${tool.name} override set`);
      } catch (error) {
        reportError(`Failed to set ${tool.name} override`, error);
      }
    });

  const chooseOverride = async (tool: Tool) => {
    let chosen: string[];
    try {
      chosen = await openDialog({ title: `Select ${tool.name} binary`, multiple: false });
    } catch {
      setTyping({ kind: tool.kind, text: "" });
      return;
    }
    if (chosen[0]) await applyOverride(tool, chosen[0]);
  };

  const resetOverride = (tool: Tool) =>
    withTool(tool, async () => {
      try {
        setState(await setBinaryOverride(tool.kind, null));
        notifySuccess(`${tool.name} override cleared`);
      } catch (error) {
        reportError(`Failed to clear ${tool.name} override`, error);
      }
    });

  const choosePreference = async (preference: string) => {
    if (changingPreference) return;
    setChangingPreference(true);
    try {
      setState(await setBinaryPreference(preference));
      notifySuccess(preferenceToast(preference));
    } catch (error) {
      reportError("Failed to set preference", error);
    } finally {
      setChangingPreference(false);
    }
  };

  return (
    <SettingsCard
      title="Tool binaries"
      description="Korvane ships with its own git, git-flow, and git-lfs. Override any binary or switch to your system installs."
      action={
        <IconAction label="Re-probe tool binaries" onClick={() => {
            setLoading(true);
            void load();
          }} disabled={loading}>
          <RefreshCw className={cn(loading && "animate-spin")} />
        </IconAction>
      }
    >
      <div className="flex items-center justify-between gap-3">
        <div>
          <div className="font-medium">Preference</div>
          <div className="text-muted-foreground">Which binaries to use by default. Per-tool overrides below win over either.</div>
        </div>
        <div className="flex rounded-md border border-border p-0.5" role="group" aria-label="Preference">
          {PREFERENCES.map((p) => {
            const current = state?.preference === p.value;
            return (
              <button
                key={p.value}
                type="button"
                title={p.title}
                aria-pressed={current}
                disabled={current || changingPreference || state === null}
                onClick={() => void choosePreference(p.value)}
                className={cn(
                  "rounded-sm px-2.5 py-1 text-[11px]",
                  current ? "bg-secondary font-medium text-foreground" : "text-muted-foreground hover:bg-accent disabled:opacity-50",
                )}
              >
                {p.label}
              </button>
            );
          })}
        </div>
      </div>

      <ul className="space-y-2" aria-label="Tools">
        {TOOLS.map((tool) => {
          const binary = state?.[tool.field];
          const badge = binary ? binarySourceBadge(binary) : null;
          const busy = busyTool.has(tool.kind);
          return (
            <li key={tool.kind} className="rounded-md border border-border p-2" aria-label={tool.name}>
              <div className="flex flex-wrap items-center gap-1.5">
                <span className="font-medium">{tool.name}</span>
                {badge && (
                  <ToneBadge tone={badge.tone}>
                    {binary?.source === "system" && binary.meetsMin && <Check className="size-3" />}
                    {badge.label}
                  </ToneBadge>
                )}
                {binary?.version && <ToneBadge tone="grey">v{binary.version}</ToneBadge>}
                {binary?.minVersion && <span className="text-muted-foreground">min v{binary.minVersion}</span>}
                <div className="ml-auto flex gap-1">
                  <Button size="sm" variant="outline" className="h-6 px-2 text-[11px]" disabled={busy} onClick={() => void chooseOverride(tool)}>
                    {busy ? <Spinner /> : null}Override…
                  </Button>
                  {binary?.source === "override" && (
                    <Button
                      size="sm"
                      variant="ghost"
                      className="h-6 px-2 text-[11px]"
                      title="Clear override and return to auto-detection"
                      disabled={busy}
                      onClick={() => void resetOverride(tool)}
                    >
                      Reset
                    </Button>
                  )}
                </div>
              </div>
              <div className="mt-1 truncate font-mono text-[11px] text-muted-foreground" title={binary?.path}>
                {binary ? binary.path : "Resolving…"}
              </div>
              {typing?.kind === tool.kind && (
                <form
                  className="mt-1.5 flex items-center gap-1.5"
                  onSubmit={(e) => {
                    e.preventDefault();
                    const path = typing.text.trim();
                    setTyping(null);
                    if (path) void applyOverride(tool, path);
                  }}
                >
                  <Input
                    autoFocus
                    aria-label={`Select ${tool.name} binary`}
                    placeholder={`/usr/bin/${tool.name}`}
                    className="h-7 font-mono text-xs"
                    value={typing.text}
                    onChange={(e) => setTyping({ kind: tool.kind, text: e.target.value })}
                    onKeyDown={(e) => e.key === "Escape" && setTyping(null)}
                  />
                  <Button type="submit" size="sm" className="h-7">
                    Set
                  </Button>
                </form>
              )}
            </li>
          );
        })}
      </ul>

      <p className="text-muted-foreground">
        {state?.bundledDir ? (
          <>
            Bundled binaries directory: <span className="font-mono">{state.bundledDir}</span>
          </>
        ) : (
          state && "No bundled binaries present in this build — using system installs."
        )}
      </p>
    </SettingsCard>
  );
}
