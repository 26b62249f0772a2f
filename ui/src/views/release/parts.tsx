import { ArrowRight, Check, CircleAlert, X } from "lucide-react";
import type { ReactNode } from "react";
import { Spinner } from "@/components/ui/spinner";
import { openUrl } from "@/lib/ipc";
import { cn } from "@/lib/utils";
import { stepIndex, STEPS, type CheckRecord, type CommandResult, type StepKey } from "./wizard";

// The small pieces every step of the release wizard lays out.

export function Stepper({ step }: { step: StepKey }) {
  const at = stepIndex(step);
  const allDone = step === "complete";
  return (
    <nav aria-label="Release steps" className="flex shrink-0 items-center border-b border-border px-4 py-2">
      {STEPS.map((s, i) => {
        const done = i < at || allDone;
        return (
          <div key={s.key} className={cn("flex items-center", i > 0 && "flex-1")}>
            {i > 0 && <div className={cn("mx-1 h-px flex-1", done || i === at ? "bg-emerald-500" : "bg-border")} />}
            <span
              title={s.label}
              aria-current={i === at && !allDone ? "step" : undefined}
              className={cn(
                "flex size-5 shrink-0 items-center justify-center rounded-full text-[10px] font-semibold",
                done ? "bg-emerald-500 text-white" : i === at ? "bg-primary text-primary-foreground" : "bg-muted text-muted-foreground",
              )}
            >
              {done ? <Check className="size-3" /> : i + 1}
            </span>
          </div>
        );
      })}
    </nav>
  );
}

export function Centered({ children }: { children: ReactNode }) {
  return <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-[12px] text-muted-foreground">{children}</div>;
}

export function Heading({ title, sub }: { title: string; sub: string }) {
  return (
    <div>
      <h3 className="text-[13px] font-semibold">{title}</h3>
      <p className="text-muted-foreground">{sub}</p>
    </div>
  );
}

export function Section({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="space-y-1">
      {title && <h4 className="text-[12px] font-semibold">{title}</h4>}
      <div className="divide-y divide-border rounded-md border border-border">{children}</div>
    </section>
  );
}

export function Row({ label, sub, right, mark }: { label: ReactNode; sub?: ReactNode; right?: ReactNode; mark?: ReactNode }) {
  return (
    <div className="flex items-center gap-2 px-2 py-1.5">
      <div className="min-w-0 flex-1">
        <div className="truncate">{label}</div>
        {sub && <div className="truncate font-mono text-[11px] text-muted-foreground">{sub}</div>}
      </div>
      {right}
      {mark}
    </div>
  );
}

export function Pill({ children, tone }: { children: ReactNode; tone?: "accent" }) {
  return (
    <span className={cn("rounded-sm px-1.5 py-0.5 font-mono text-[11px]", tone === "accent" ? "bg-primary/15 text-primary" : "bg-muted text-muted-foreground")}>
      {children}
    </span>
  );
}

export function Mark({ ok, warn }: { ok: boolean; warn?: boolean }) {
  if (warn) return <CircleAlert aria-label="skipped" className="size-3.5 text-amber-500" />;
  return ok ? <Check aria-label="pass" className="size-3.5 text-emerald-500" /> : <X aria-label="fail" className="size-3.5 text-destructive" />;
}

export function ErrorBox({ children }: { children: ReactNode }) {
  return (
    <div role="alert" className="whitespace-pre-wrap break-words rounded-md border border-destructive/40 bg-destructive/10 p-2 text-destructive">
      {children}
    </div>
  );
}

export function VersionChange({ from, to }: { from: string; to: string }) {
  return (
    <span className="flex items-center gap-2 font-mono text-[13px]">
      v{from}
      <ArrowRight className="size-3.5 text-muted-foreground" />
      <span className="font-semibold">v{to}</span>
    </span>
  );
}

export function FileChange({ from, to }: { from: string; to: string }) {
  return (
    <span className="font-mono text-[11px] text-muted-foreground">
      v{from} → v{to}
    </span>
  );
}

export function Labelled({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <span className="flex items-center gap-1.5 font-mono">
      {icon}
      {children}
    </span>
  );
}

export function ExternalLink({ url, children }: { url: string; children: ReactNode }) {
  return (
    <a
      href={url}
      target="_blank"
      rel="noreferrer"
      className="text-primary underline underline-offset-2"
      onClick={(e) => {
        e.preventDefault();
        void openUrl(url).catch(() => window.open(url, "_blank", "noopener"));
      }}
    >
      {children}
    </a>
  );
}

export function CheckRow({ label, check, loading }: { label: string; check: CheckRecord; loading: boolean }) {
  const quiet = check.status === "pending" || check.status === "skipped";
  const sub = quiet ? null : check.status === "skip" ? check.reason || "skipped" : (check.steps?.[0]?.command ?? check.command);
  let right: ReactNode;
  if (loading) right = <Spinner />;
  else if (check.status === "pending") right = <span className="text-muted-foreground">pending</span>;
  else if (check.status === "skipped" || check.status === "skip") right = <span className="text-muted-foreground">skipped</span>;
  else right = <span className="font-mono text-muted-foreground">{check.value}</span>;
  const mark = quiet ? null : check.status === "pass" ? <Mark ok /> : check.status === "skip" ? <Mark ok={false} warn /> : <Mark ok={false} />;
  if (!quiet && check.steps && check.steps.length > 1) {
    return (
      <div className="px-2 py-1.5">
        <div>{label}</div>
        {check.steps.map((s, i) => (
          <div key={i} className="flex items-center gap-2 pl-2 font-mono text-[11px] text-muted-foreground">
            <span className="flex-1 truncate">{s.command}</span>
            <Mark ok={s.status === "pass"} />
          </div>
        ))}
      </div>
    );
  }
  return <Row label={label} sub={sub} right={right} mark={mark} />;
}

export function CommandRow({ result, onDetails, onRetry }: { result: CommandResult; onDetails: () => void; onRetry: () => void }) {
  return (
    <div className="flex items-center gap-2 px-2 py-1.5">
      <span className="min-w-0 flex-1 truncate font-mono">{result.command}</span>
      {result.status === "fail" && result.output && (
        <>
          <button type="button" className="text-[11px] text-primary hover:underline" onClick={onDetails}>
            details
          </button>
          <button type="button" className="text-[11px] text-primary hover:underline" onClick={onRetry}>
            retry
          </button>
        </>
      )}
      {result.status === "running" && <Spinner />}
      {result.status === "pending" && <span className="text-muted-foreground">pending</span>}
      {result.status === "pass" && <Mark ok />}
      {result.status === "fail" && <Mark ok={false} />}
    </div>
  );
}
