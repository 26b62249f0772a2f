// Shared looks of the context menu and the drop-down menu, which draw the same rows.
export const menuContentClass =
  "z-50 min-w-[10rem] overflow-hidden rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md korvane-pop-in";
export const menuItemClass =
  "relative flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 text-[13px] outline-none data-[disabled]:pointer-events-none data-[disabled]:opacity-50 data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground [&_svg]:size-3.5 [&_svg]:shrink-0";
export const menuDestructiveClass = "text-destructive data-[highlighted]:bg-destructive/10 data-[highlighted]:text-destructive";
export const menuSeparatorClass = "-mx-1 my-1 h-px bg-border";
export const menuShortcutClass = "ml-auto pl-4 text-[11px] tracking-wide text-muted-foreground";
