// Small pieces the branch dialogs share.

import type { ReactNode } from "react";
import { useId } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { DialogFooter } from "@/components/ui/dialog";
import { cn } from "@/lib/utils";

export function Field({ label, hint, children, htmlFor }: { label: ReactNode; hint?: ReactNode; children: ReactNode; htmlFor?: string }) {
  return (
    <div className="grid gap-1.5">
      <label className="text-xs font-medium" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {hint && <p className="text-[11px] text-muted-foreground">{hint}</p>}
    </div>
  );
}

export function CheckRow({
  checked,
  onChange,
  children,
  disabled,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: ReactNode;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="flex items-center gap-2">
      <Checkbox id={id} checked={checked} disabled={disabled} onCheckedChange={(v) => onChange(v === true)} />
      <label htmlFor={id} className="text-xs">
        {children}
      </label>
    </div>
  );
}

export function ErrorBox({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <div role="alert" className="whitespace-pre-wrap rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-xs text-destructive">
      {message}
    </div>
  );
}

export function Note({ children, tone = "muted" }: { children: ReactNode; tone?: "muted" | "warning" }) {
  return (
    <p className={cn("text-xs", tone === "warning" ? "text-amber-600 dark:text-amber-400" : "text-muted-foreground")}>{children}</p>
  );
}

/** A native select: small, keyboard-friendly and named by its label. */
export function NativeSelect({
  id,
  value,
  onChange,
  children,
  label,
}: {
  id?: string;
  value: string;
  onChange: (value: string) => void;
  children: ReactNode;
  label?: string;
}) {
  return (
    <select
      id={id}
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      className="h-8 rounded-sm border border-input bg-background px-2 text-xs shadow-xs outline-none focus-visible:ring-2 focus-visible:ring-ring"
    >
      {children}
    </select>
  );
}

/** Cancel and the dialog's action; without an action (`children` null) only Cancel is offered. */
export function SubmitFooter({
  onCancel,
  cancelDisabled,
  variant = "brand",
  disabled,
  onSubmit,
  children,
}: {
  onCancel: () => void;
  cancelDisabled?: boolean;
  variant?: "brand" | "destructive";
  disabled?: boolean;
  onSubmit: () => unknown;
  children: ReactNode;
}) {
  return (
    <DialogFooter>
      <Button variant="outline" size="sm" disabled={cancelDisabled} onClick={onCancel}>
        Cancel
      </Button>
      {children !== null && (
        <Button variant={variant} size="sm" disabled={disabled} onClick={() => void onSubmit()}>
          {children}
        </Button>
      )}
    </DialogFooter>
  );
}
