import { cn } from "@/lib/utils";

export function Figures({ items }: { items: { value: string; label: string }[] }) {
  return (
    <div className={cn("grid gap-2", items.length > 3 ? "grid-cols-6" : "grid-cols-3")}>
      {items.map((f) => (
        <div key={f.label} className="rounded-lg border border-border bg-card px-3 py-2">
          <div className="text-lg font-semibold tabular-nums">{f.value}</div>
          <div className="text-[11px] text-muted-foreground">{f.label}</div>
        </div>
      ))}
    </div>
  );
}
