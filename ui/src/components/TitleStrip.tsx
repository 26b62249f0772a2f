import { useEffect, useState, type HTMLAttributes, type MouseEvent } from "react";
import {
  NO_WINDOW_CONTROLS,
  onWindowControlsChanged,
  startWindowDrag,
  toggleWindowMaximize,
  windowControls,
  type WindowControls,
} from "@/lib/ipc";
import { cn } from "@/lib/utils";

/** Where the shell's window buttons sit over the top strip; follows changes. */
export function useWindowControls(): WindowControls {
  const [controls, setControls] = useState<WindowControls>(NO_WINDOW_CONTROLS);
  useEffect(() => {
    let alive = true;
    let unlisten: (() => void) | null = null;
    windowControls().then((c) => alive && setControls(c));
    onWindowControlsChanged((c) => setControls(c)).then((u) => {
      if (alive) unlisten = u;
      else u();
    });
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);
  return controls;
}

const INTERACTIVE = "button, a, input, textarea, select, [role='button'], [role='tab'], [data-no-drag]";

/**
 * Decides what a press on a title strip does: only the left button counts; a double click
 * toggles maximizing; any other press moves the window. Presses on controls are theirs.
 */
export function titleStripAction(
  button: number,
  detail: number,
  target: Element | null,
): "none" | "drag" | "toggle-maximize" {
  if (button !== 0) return "none";
  if (target?.closest(INTERACTIVE)) return "none";
  return detail === 2 ? "toggle-maximize" : "drag";
}

/**
 * A strip along the top edge of the window that serves as its title bar and keeps the room
 * the window buttons need.
 */
export function TitleStrip({ className, style, children, ...props }: HTMLAttributes<HTMLDivElement>) {
  const controls = useWindowControls();
  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    const action = titleStripAction(e.button, e.detail, e.target as Element);
    if (action === "drag") startWindowDrag();
    else if (action === "toggle-maximize") toggleWindowMaximize();
    props.onMouseDown?.(e);
  };
  return (
    <div
      {...props}
      onMouseDown={onMouseDown}
      className={cn("flex shrink-0 items-center", className)}
      style={{
        ...style,
        paddingLeft: controls.side === "left" ? controls.width : undefined,
        paddingRight: controls.side === "right" ? controls.width : undefined,
      }}
    >
      {children}
    </div>
  );
}
