import { AlertTriangle, CheckCircle2, XCircle } from "lucide-react";
import { useCallback, useRef, useState, type ReactElement } from "react";
import { reportError } from "@/lib/errors";
import { healthCheck } from "@/data/environment";
import { openUrl } from "@/lib/ipc";
import type { HealthReport } from "@/lib/types";
import { environmentRows, type CheckLevel, type CredentialPlace } from "./environment";

export interface HealthCheck {
  report: HealthReport | null;
  loading: boolean;
  /** Runs `health_check` again; only the latest call's answer ends the loading state. */
  refresh: () => void;
}

export function useHealthCheck(): HealthCheck {
  const [report, setReport] = useState<HealthReport | null>(null);
  const [loading, setLoading] = useState(false);
  const seq = useRef(0);
  const refresh = useCallback(() => {
    const mine = ++seq.current;
    setLoading(true);
    healthCheck().then(
      (answer) => {
        if (mine !== seq.current) return;
        setReport(answer);
        setLoading(false);
      },
      () => {
        if (mine !== seq.current) return;
        setReport(null);
        setLoading(false);
      },
    );
  }, []);
  return { report, loading, refresh };
}

const ICONS: Record<CheckLevel, ReactElement> = {
  good: <CheckCircle2 aria-label="OK" className="size-4 shrink-0 text-green-600 dark:text-green-500" />,
  warning: <AlertTriangle aria-label="Warning" className="size-4 shrink-0 text-yellow-600 dark:text-yellow-500" />,
  error: <XCircle aria-label="Problem" className="size-4 shrink-0 text-red-600 dark:text-red-500" />,
};

/** Git, the credentials and Git LFS, each with its verdict. */
export function EnvironmentCheck({
  report,
  loading,
  credentialsAt = "below",
}: {
  report: HealthReport | null;
  loading: boolean;
  credentialsAt?: CredentialPlace;
}) {
  if (loading && !report) return <p className="text-sm text-muted-foreground">Checking environment…</p>;
  if (!report) return <p className="text-sm text-muted-foreground">Unable to check environment</p>;
  return (
    <ul aria-label="Environment check" className="flex w-full flex-col gap-1.5 text-left text-sm">
      {environmentRows(report, credentialsAt).map(({ link, ...row }) => (
        <li key={row.label} className="flex items-center gap-2" data-level={row.level}>
          {ICONS[row.level]}
          <span className="w-32 shrink-0 font-medium">{row.label}</span>
          <span className="min-w-0 text-muted-foreground">
            {row.detail}
            {link && (
              <>
                <button
                  type="button"
                  className="text-foreground underline underline-offset-2 hover:text-brand"
                  onClick={() =>
                    void openUrl(link.url).catch((e: unknown) => reportError("Failed to open the Git LFS site", e))
                  }
                >
                  {link.text}
                </button>
                {link.after}
              </>
            )}
          </span>
        </li>
      ))}
    </ul>
  );
}
