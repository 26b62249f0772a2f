// Building blocks of the settings tab's cards.

import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Switch } from "@/components/ui/switch";
import { cn } from "@/lib/utils";

export function SettingsCard({
  title,
  intro,
  children,
  footer,
  danger = false,
}: {
  title: string;
  intro?: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
  danger?: boolean;
}) {
  return (
    <Card role="region" aria-label={title} className={cn("overflow-hidden", danger && "border-destructive/60")}>
      <div className={cn("border-b px-4 py-3 text-[13px] font-semibold", danger && "text-destructive")}>{title}</div>
      <div className="divide-y">
        {intro && <p className="px-4 py-3 text-[12px] text-muted-foreground">{intro}</p>}
        {children}
      </div>
      {footer && <div className="flex justify-end border-t bg-muted/30 px-4 py-2">{footer}</div>}
    </Card>
  );
}

export function Row({ label, description, children, htmlFor }: { label: string; description?: ReactNode; children: ReactNode; htmlFor?: string }) {
  return (
    <div className="flex items-start justify-between gap-6 px-4 py-3">
      <div className="min-w-0 flex-1">
        <label htmlFor={htmlFor} className="text-[12px] font-medium">
          {label}
        </label>
        {description && <div className="mt-0.5 text-[11px] text-muted-foreground">{description}</div>}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

export function SwitchRow({
  label,
  description,
  checked,
  onChange,
  disabled,
}: {
  label: string;
  description?: ReactNode;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <Row label={label} description={description}>
      <Switch aria-label={label} checked={checked} onCheckedChange={onChange} disabled={disabled} />
    </Row>
  );
}

export function SaveButton({ enabled, saving, onSave }: { enabled: boolean; saving: boolean; onSave: () => void }) {
  return (
    <Button size="sm" disabled={!enabled || saving} onClick={onSave}>
      Save changes
    </Button>
  );
}
