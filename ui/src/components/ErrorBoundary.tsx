import { ChevronRight, Copy, RotateCcw, TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { crashLog, newId, recordError, truncateForLog, uiLog } from "@/lib/errors";

interface Props {
  label?: string;
  fallback?: (message: string, reset: () => void) => ReactNode;
  children?: ReactNode;
}

interface State {
  error: string | null;
  componentStack: string | null;
}

function faultMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** Contains a rendering fault to its region: logs it, records it, and offers to retry. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, componentStack: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: faultMessage(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const label = this.props.label ?? "unknown";
    const message = faultMessage(error);
    const stack = error instanceof Error ? (error.stack ?? "") : "";
    const componentStack = info.componentStack ?? "";
    this.setState({ componentStack: componentStack || null });
    uiLog("error", `ErrorBoundary [${label}] caught: ${message}`, { label, stack, componentStack });
    crashLog("ErrorBoundary", `[${label}] ${message}`, {
      stack: truncateForLog(stack),
      componentStack: truncateForLog(componentStack),
    });
    recordError({
      id: newId(),
      timestamp: new Date().toISOString(),
      title: `Crash in ${label}`,
      message,
      code: "INTERNAL",
      operation: `ErrorBoundary [${label}]`,
    });
  }

  private reset = () => this.setState({ error: null, componentStack: null });

  private copy = () => {
    const label = this.props.label ?? "unknown";
    const lines = [`ErrorBoundary [${label}]`, `Error: ${this.state.error ?? "Unknown error"}`];
    if (this.state.componentStack) lines.push(`\nComponent stack:${this.state.componentStack}`);
    navigator.clipboard?.writeText(lines.join("\n")).catch(() => {});
  };

  render() {
    const { error, componentStack } = this.state;
    if (error === null) return this.props.children;
    if (this.props.fallback) return this.props.fallback(error || "Unknown error", this.reset);
    return (
      <div className="flex h-full min-h-48 w-full items-center justify-center p-6">
        <div className="flex max-w-lg flex-col items-center gap-3 text-center">
          <div className="flex size-10 items-center justify-center rounded-full bg-destructive/10 text-destructive">
            <TriangleAlert className="size-5" />
          </div>
          <h2 className="text-base font-semibold">Something went wrong</h2>
          <p className="text-sm break-words text-muted-foreground select-text">{error || "Unknown error"}</p>
          {componentStack && (
            <details className="group w-full text-left">
              <summary className="flex cursor-default list-none items-center gap-1 text-xs text-muted-foreground">
                <ChevronRight className="size-3 transition-transform group-open:rotate-90" />
                Component stack
              </summary>
              <pre className="mt-2 max-h-48 overflow-auto rounded-md bg-muted p-3 text-[11px] leading-relaxed">
                {componentStack}
              </pre>
            </details>
          )}
          <div className="mt-1 flex gap-2">
            <Button variant="outline" size="sm" onClick={this.copy}>
              <Copy /> Copy error
            </Button>
            <Button size="sm" onClick={this.reset}>
              <RotateCcw /> Try again
            </Button>
          </div>
        </div>
      </div>
    );
  }
}
