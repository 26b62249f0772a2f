import { CloudUpload, FolderOpen, FolderPlus, GitFork, Layers, Link2, Moon, Sun } from "lucide-react";
import type { ReactNode } from "react";
import { TitleStrip } from "@/components/TitleStrip";
import { Button } from "@/components/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { emit } from "@/lib/ipc";
import type { Theme } from "@/lib/theme";
import { APP_VERSION } from "@/version";
import logoUrl from "@/assets/korvane-logo.svg";

interface Props {
  /** The update banner, above everything. */
  banner?: ReactNode;
  theme: Theme;
  onToggleTheme: () => void;
  /** The workspaces menu, shown while workspaces exist. */
  workspacesMenu?: ReactNode;
  onOpenRepository: () => void;
  onNewWorkspace: () => void;
  /** The environment check, in a box below the choices. */
  environment?: ReactNode;
  /** The credential panel, in a box below the environment check. */
  credentials?: ReactNode;
}

// The set-up dialogs listen for these wherever the user asks from.
const send = (event: "open-create-remote-repo" | "open-create-local-repo") => () => void emit(event).catch(() => {});
const sendClone = (tab: "github" | "url") => () => void emit("open-clone-dialog", { tab }).catch(() => {});

/** The first screen of the main window, shown while no repository tab is open. */
export function WelcomeScreen({ banner, theme, onToggleTheme, workspacesMenu, onOpenRepository, onNewWorkspace, environment, credentials }: Props) {
  return (
    <div className="relative flex h-full flex-col overflow-hidden bg-background text-foreground">
      <div aria-hidden className="korvane-backdrop pointer-events-none absolute inset-0" />
      {banner}

      <TitleStrip className="relative z-10 h-9 gap-2 border-b border-border/60 bg-background/70 px-3 backdrop-blur-sm">
        <img src={logoUrl} alt="" className="size-[18px]" draggable={false} />
        <span className="text-[13px] font-semibold tracking-tight">Korvane</span>
        <div className="flex-1" />
        {workspacesMenu}
        <Tooltip>
          <TooltipTrigger asChild>
            <Button
              variant="ghost"
              size="icon-sm"
              onClick={onToggleTheme}
              aria-label={theme === "dark" ? "Switch to light mode" : "Switch to dark mode"}
            >
              {theme === "dark" ? <Sun /> : <Moon />}
            </Button>
          </TooltipTrigger>
          <TooltipContent side="bottom">
            {theme === "dark" ? "Switch to light mode" : "Switch to dark mode"}
          </TooltipContent>
        </Tooltip>
      </TitleStrip>

      <main className="relative z-10 flex flex-1 flex-col items-center justify-center-safe overflow-y-auto px-6 py-8">
        <div className="flex w-full max-w-2xl flex-col items-center text-center">
          <div className="relative mb-6">
            <div aria-hidden className="absolute -inset-6 rounded-full bg-brand/20 blur-2xl" />
            <img
              src={logoUrl}
              alt="Korvane logo"
              className="relative size-20 drop-shadow-[0_10px_24px_rgba(240,136,62,0.35)]"
              draggable={false}
            />
          </div>
          <h1 className="text-3xl font-semibold tracking-tight">Korvane</h1>
          <p className="mt-2 text-[15px] text-muted-foreground">A sharp GUI for managing git repositories</p>

          <section aria-label="Get started" className="mt-10 grid w-full grid-cols-1 gap-3 sm:grid-cols-2">
            <ActionCard
              icon={<FolderOpen />}
              title="Open existing repo"
              text="Pick a folder on your machine."
              onClick={onOpenRepository}
            />
            <ActionCard
              icon={<GitFork />}
              title="Clone from GitHub"
              text="Browse and clone any repo you can access."
              onClick={sendClone("github")}
            />
            <ActionCard
              icon={<Link2 />}
              title="Clone from URL"
              text="Paste an HTTPS or SSH git URL."
              onClick={sendClone("url")}
            />
            <ActionCard
              icon={<CloudUpload />}
              title="Create remote repo"
              text="New repository on GitHub, then clone it."
              onClick={send("open-create-remote-repo")}
            />
            <ActionCard
              icon={<FolderPlus />}
              title="Create local repo"
              text="Initialise a fresh repository on disk."
              onClick={send("open-create-local-repo")}
            />
            <ActionCard
              icon={<Layers />}
              title="New workspace"
              text="Open multiple repos together as a workspace."
              onClick={onNewWorkspace}
            />
          </section>
          {environment && (
            <section
              aria-label="Environment"
              className="mt-6 w-full rounded-xl border border-border bg-card/70 px-4 py-3 shadow-sm backdrop-blur-sm"
            >
              {environment}
            </section>
          )}
          {credentials && (
            <section
              aria-label="Credentials"
              className="mt-3 w-full rounded-xl border border-border bg-card/70 px-4 py-3 shadow-sm backdrop-blur-sm"
            >
              {credentials}
            </section>
          )}
        </div>
      </main>

      <footer className="relative z-10 flex h-7 shrink-0 items-center justify-end px-3 text-[11px] text-muted-foreground/80">
        <span className="font-mono">v{APP_VERSION}</span>
      </footer>
    </div>
  );
}

function ActionCard({ icon, title, text, onClick }: { icon: ReactNode; title: string; text: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="group flex items-start gap-3 rounded-xl border border-border bg-card/70 p-4 text-left shadow-sm backdrop-blur-sm transition-colors hover:border-brand/40 hover:bg-card focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
    >
      <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-brand/10 text-brand ring-1 ring-brand/20 [&_svg]:size-[18px]">
        {icon}
      </span>
      <span className="flex min-w-0 flex-col gap-0.5">
        <span className="text-sm font-semibold">{title}</span>
        <span className="text-[13px] leading-snug text-muted-foreground">{text}</span>
      </span>
    </button>
  );
}
