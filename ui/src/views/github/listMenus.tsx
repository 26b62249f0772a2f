// The filter and sort menus over the GitHub area's lists: a button that opens a small menu of
// checkable items, closed by a click anywhere else.

import { Check, X } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";

export function MenuButton({
  label,
  title,
  open,
  onOpenChange,
  children,
}: {
  label: ReactNode;
  title: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
}) {
  return (
    <div className="relative">
      <Button variant="outline" size="sm" className="h-7 text-[12px]" title={title} onClick={() => onOpenChange(!open)} aria-expanded={open}>
        {label}
      </Button>
      {open && (
        <>
          <div className="fixed inset-0 z-40" onClick={() => onOpenChange(false)} />
          <div role="menu" aria-label={title} className="absolute right-0 z-50 mt-1 max-h-80 min-w-[200px] overflow-y-auto rounded-md border border-border bg-popover p-1 shadow-md">
            <div className="flex items-center justify-between px-2 py-1 text-[11px] font-semibold text-muted-foreground">
              {title}
              <button type="button" aria-label="Close" className="hover:text-foreground" onClick={() => onOpenChange(false)}>
                <X className="size-3" />
              </button>
            </div>
            {children}
          </div>
        </>
      )}
    </div>
  );
}

export function MenuItem({ checked, onClick, children }: { checked?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" role="menuitem" className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-[12px] hover:bg-accent" onClick={onClick}>
      <span className="w-3">{checked && <Check className="size-3" />}</span>
      {children}
    </button>
  );
}
