import { FolderGit2, GitBranch, History, Moon, Sun } from "lucide-react";
import type { ReactNode } from "react";
import { TitleStrip } from "@/components/TitleStrip";
import { Button } from "@/components/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import type { Theme } from "@/lib/theme";
import { APP_VERSION } from "@/version";
import logoUrl from "@/assets/korvane-logo.svg";

interface Props {
  theme: Theme;
  onToggleTheme: () => void;
}

/** The first screen of the main window, shown while no repository tab is open. */
export function WelcomeScreen({ theme, onToggleTheme }: Props) {
  return (
    <div className="relative flex h-full flex-col overflow-hidden bg-background text-foreground">
      <div aria-hidden className="korvane-backdrop pointer-events-none absolute inset-0" />

      <TitleStrip className="relative z-10 h-9 gap-2 border-b border-border/60 bg-background/70 px-3 backdrop-blur-sm">
        <img src={logoUrl} alt="" className="size-[18px]" draggable={false} />
        <span className="text-[13px] font-semibold tracking-tight">Korvane</span>
        <div className="flex-1" />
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

      <main className="relative z-10 flex flex-1 flex-col items-center justify-center overflow-y-auto px-6 pb-16">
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

          <section
            aria-labelledby="empty-state-title"
            className="mt-10 w-full rounded-xl border border-dashed border-border bg-card/70 p-8 shadow-sm backdrop-blur-sm"
          >
            <div className="mx-auto flex size-12 items-center justify-center rounded-lg bg-brand/10 text-brand ring-1 ring-brand/20">
              <FolderGit2 className="size-6" strokeWidth={1.75} />
            </div>
            <h2 id="empty-state-title" className="mt-4 text-base font-semibold">
              No repository is open yet
            </h2>
            <p className="mx-auto mt-1.5 max-w-sm text-sm leading-relaxed text-muted-foreground">
              Repositories you open appear here as tabs, each with its changes, history and branches.
            </p>
            <ul className="mt-6 grid grid-cols-1 gap-2 text-left sm:grid-cols-3">
              <Feature icon={<FolderGit2 />} title="Changes" text="Stage and commit" />
              <Feature icon={<History />} title="History" text="Log, graph and search" />
              <Feature icon={<GitBranch />} title="Branches" text="Switch, merge and sync" />
            </ul>
          </section>
        </div>
      </main>

      <footer className="relative z-10 flex h-7 shrink-0 items-center justify-end px-3 text-[11px] text-muted-foreground/80">
        <span className="font-mono">v{APP_VERSION}</span>
      </footer>
    </div>
  );
}

function Feature({ icon, title, text }: { icon: ReactNode; title: string; text: string }) {
  return (
    <li className="flex items-center gap-2.5 rounded-md border border-border/70 bg-background/60 px-3 py-2.5">
      <span className="text-muted-foreground [&_svg]:size-4">{icon}</span>
      <span className="flex flex-col">
        <span className="text-[13px] font-medium leading-tight">{title}</span>
        <span className="text-xs leading-tight text-muted-foreground">{text}</span>
      </span>
    </li>
  );
}
