// Requests from other windows and views to show a view in this tab. Only the active tab
// listens, so a request lands in the repository the person is looking at.

import { useEffect } from "react";
import { listen } from "@/lib/ipc";
import { githubTargetOf, positiveNumberOr, settingsTabOf, type GithubTarget } from "./navigationTargets";
import type { MainView } from "./tabRules";

export function useNavigationEvents(
  active: boolean,
  openGithubAt: (target: GithubTarget) => void,
  openSettings: (tab?: string) => void,
  showView: (view: MainView) => void,
) {
  useEffect(() => {
    if (!active) return;
    let live = true;
    const stops: (() => void)[] = [];
    const keep = (p: Promise<() => void>) =>
      p.then(
        (stop) => {
          if (live) stops.push(stop);
          else stop();
        },
        () => {},
      );
    keep(
      listen("navigate-github", ({ payload }) => {
        if (live) openGithubAt(githubTargetOf(payload));
      }),
    );
    keep(
      listen("open-pr-view", ({ payload }) => {
        if (live) openGithubAt({ tab: "prs", create: payload?.create === true });
      }),
    );
    keep(
      listen("open-issue-view", ({ payload }) => {
        if (live) openGithubAt({ tab: "issues", issueNumber: positiveNumberOr(payload?.number) });
      }),
    );
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, [active, openGithubAt]);

  useEffect(() => {
    if (!active) return;
    let live = true;
    let unlisten: (() => void) | null = null;
    listen("navigate-settings", ({ payload }) => {
      if (live) openSettings(settingsTabOf(payload));
    }).then(
      (stop) => {
        if (live) unlisten = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [active, openSettings]);

  useEffect(() => {
    if (!active) return;
    let live = true;
    let unlisten: (() => void) | null = null;
    listen("open-stack-view", () => {
      if (live) showView("stack");
    }).then(
      (stop) => {
        if (live) unlisten = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [active, showView]);
}
