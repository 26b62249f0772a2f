import { useEffect, useRef } from "react";
import { listen, type EventName } from "@/lib/ipc";
import { useShortcuts, type Shortcut } from "@/lib/shortcuts";
import { guardedCommitBarToggle } from "./commitBar";
import type { CommitComposerState } from "./useCommitComposer";

/**
 * The commit bar's keys and the application menu's commit commands, heard while the tab is
 * the active one, whether the bar is open or not.
 */
export function useComposerCommands({ active, latest, setOpen, commit, generate, enterAmend }: CommitComposerState) {
  const shortcuts: Shortcut[] = [
    { key: "Enter", meta: true, handler: () => void commit(false) },
    { key: "Enter", meta: true, shift: true, handler: () => void commit(true) },
    {
      key: "a",
      meta: true,
      shift: true,
      handler: () => {
        if (latest.current.open && latest.current.stagedCount > 0) generate();
      },
    },
  ];
  useShortcuts(active ? shortcuts : []);

  const actions = useRef({ commit, generate, enterAmend });
  useEffect(() => {
    actions.current = { commit, generate, enterAmend };
  });

  useEffect(() => {
    if (!active) return;
    const handlers: Record<string, () => void> = {
      "toggle-commit-bar": () => void guardedCommitBarToggle(),
      "menu-commit": () => void actions.current.commit(false),
      "menu-commit-push": () => void actions.current.commit(true),
      "menu-amend-commit": () => {
        setOpen(true);
        if (!latest.current.amend) void actions.current.enterAmend();
      },
      "menu-ai-commit-message": () => {
        if (latest.current.open && latest.current.stagedCount > 0) actions.current.generate();
      },
    };
    let ended = false;
    const pending = Object.entries(handlers).map(([event, handler]) =>
      listen(event as EventName, () => {
        if (!ended) handler();
      }),
    );
    return () => {
      ended = true;
      for (const p of pending) p.then((unlisten) => unlisten(), () => {});
    };
  }, [active, latest, setOpen]);
}
