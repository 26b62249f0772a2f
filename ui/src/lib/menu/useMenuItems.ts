import { useEffect, useRef } from "react";
import { listen, type Unlisten } from "@/lib/ipc";

export type MenuHandlers = Readonly<Record<string, () => void>>;

/**
 * Acts on the native menu's `menu:{id}` events for the ids of `handlers` while `enabled`
 * (the owner's tab is active). Listeners are set up again only when the set of ids or the
 * enabled flag changes; an event always runs the action of the latest render.
 */
export function useMenuItems(handlers: MenuHandlers, enabled: boolean): void {
  const handlersRef = useRef(handlers);
  useEffect(() => {
    handlersRef.current = handlers;
  });

  const idSet = Object.keys(handlers).sort().join("\n");

  useEffect(() => {
    if (!enabled || idSet === "") return;
    let active = true;
    const unlisteners: Unlisten[] = [];
    for (const id of idSet.split("\n")) {
      listen(`menu:${id}`, () => {
        if (!active) return;
        handlersRef.current[id]?.();
      }).then(
        (unlisten) => {
          // The owner may have gone before the listener was in place.
          if (active) unlisteners.push(unlisten);
          else unlisten();
        },
        () => {},
      );
    }
    return () => {
      active = false;
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, [idSet, enabled]);
}
