// Small pieces the sidebar and the conversation share: a titled section with its edit button,
// a muted "none" line, an avatar (an outside picture only from a web address), a label chip
// (its colour checked before it reaches CSS), and the icons of a review's and an issue's state.

import type { ReactNode } from "react";
import { CheckCircle2, CircleDot, MessageSquare, MinusCircle, Pencil, XCircle } from "lucide-react";
import { cn } from "@/lib/utils";
import { isOpenableUrl, isOpenState, safeLabelColor } from "./rules";

export function Section({ title, onEdit, children }: { title: string; onEdit?: () => void; children: ReactNode }) {
  return (
    <section className="relative flex flex-col gap-1 border-b border-border pb-3" aria-label={title}>
      <div className="flex items-center justify-between font-medium text-muted-foreground">
        {title}
        {onEdit && (
          <button type="button" aria-label={`Edit ${title.toLowerCase()}`} className="rounded p-0.5 hover:bg-muted" onClick={onEdit}>
            <Pencil className="size-3" />
          </button>
        )}
      </div>
      {children}
    </section>
  );
}

export function Empty({ children }: { children: ReactNode }) {
  return <div className="text-muted-foreground">{children}</div>;
}

export function Avatar({ login, url, size = "sm" }: { login: string; url?: string | null; size?: "sm" | "md" }) {
  const cls = size === "sm" ? "size-4" : "size-6";
  if (url && isOpenableUrl(url)) return <img src={url} alt="" title={login} className={cn(cls, "rounded-full")} />;
  return (
    <span title={login} className={cn(cls, "inline-flex items-center justify-center rounded-full bg-muted text-[9px] font-semibold")}>
      {login.charAt(0).toUpperCase()}
    </span>
  );
}

export function LabelChip({ name, color }: { name: string; color: string }) {
  const c = safeLabelColor(color);
  return (
    <span
      className="rounded-full border px-2 py-px text-[11px]"
      style={{ backgroundColor: `#${c}20`, color: `#${c}`, borderColor: `#${c}40` }}
    >
      {name}
    </span>
  );
}

export function ReviewIcon({ state }: { state: string }) {
  switch (state) {
    case "APPROVED":
      return <CheckCircle2 className="size-3.5 text-green-500" />;
    case "CHANGES_REQUESTED":
      return <XCircle className="size-3.5 text-red-500" />;
    case "COMMENTED":
      return <MessageSquare className="size-3.5 text-blue-500" />;
    default:
      return <MinusCircle className="size-3.5 text-muted-foreground" />;
  }
}

export function IssueIcon({ state }: { state: string }) {
  return <CircleDot className={cn("size-3.5", isOpenState(state) ? "text-green-500" : "text-purple-500")} />;
}
