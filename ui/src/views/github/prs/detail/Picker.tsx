// A sidebar section's picker: a filter field over a list, closed by a click outside it.

import { useEffect, useRef, type ReactNode } from "react";
import { Check } from "lucide-react";
import { cn } from "@/lib/utils";

export function Picker({
  title,
  placeholder,
  filter,
  onFilter,
  onClose,
  children,
}: {
  title?: string;
  placeholder: string;
  filter: string;
  onFilter: (text: string) => void;
  onClose: () => void;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [onClose]);
  return (
    <div
      ref={ref}
      role="dialog"
      aria-label={title ?? placeholder}
      className="absolute right-0 top-6 z-20 w-64 rounded-md border border-border bg-popover p-1 text-[12px] shadow-lg"
    >
      {title && <div className="px-2 py-1 font-medium">{title}</div>}
      <input
        autoFocus
        className="mb-1 w-full rounded border border-border bg-background px-2 py-1 text-[12px] outline-none"
        placeholder={placeholder}
        value={filter}
        onChange={(e) => onFilter(e.target.value)}
        onKeyDown={(e) => e.key === "Escape" && onClose()}
      />
      <div className="max-h-64 overflow-y-auto">{children}</div>
    </div>
  );
}

export function PickerItem({
  checked,
  onClick,
  children,
  disabled,
}: {
  checked?: boolean;
  onClick: () => void;
  children: ReactNode;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="menuitemcheckbox"
      aria-checked={checked ?? false}
      disabled={disabled}
      className={cn("flex w-full items-start gap-2 rounded px-2 py-1 text-left hover:bg-muted disabled:opacity-50")}
      onClick={onClick}
    >
      <Check className={cn("mt-0.5 size-3 shrink-0", checked ? "opacity-100" : "opacity-0")} />
      <span className="min-w-0 flex-1">{children}</span>
    </button>
  );
}

export function PickerNote({ children }: { children: ReactNode }) {
  return <div className="px-2 py-1 text-muted-foreground">{children}</div>;
}

/** Why the list could not be read, in place of its entries. */
export function PickerError({ children }: { children: ReactNode }) {
  return (
    <div role="alert" className="px-2 py-1 text-destructive">
      {children}
    </div>
  );
}
