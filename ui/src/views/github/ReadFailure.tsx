// A read of the GitHub area that failed: the reason in the place of what it would have shown,
// with a way to ask again, and one entry in the error history. The entry is made once per
// failure of a read (a view that polls a failing read, or is drawn again, does not fill the
// history with the same line); a success, or another reason, starts over.

import { Button } from "@/components/ui/button";
import { errorMessage, recordFailure, repoNameOf } from "@/lib/errors";

const recorded = new Map<string, string>();

/** The read `read` (a name for what was read, per repository) failed: recorded unless it already is. */
export function noteReadFailure(read: string, title: string, error: unknown, repoPath: string): void {
  const message = errorMessage(error);
  if (recorded.get(read) === message) return;
  recorded.set(read, message);
  recordFailure(title, error, { repoName: repoNameOf(repoPath) });
}

/** The read `read` answered: its next failure is recorded again. */
export function noteReadSuccess(read: string): void {
  recorded.delete(read);
}

/** Tests start from nothing recorded. */
export function resetReadFailuresForTests(): void {
  recorded.clear();
}

export function ReadFailure({ reason, heading, onRetry }: { reason: string; heading?: string; onRetry: () => void }) {
  return (
    <div role="alert" className="m-3 flex items-start gap-2 rounded border border-red-500/40 bg-red-500/10 p-2 text-[12px] text-red-600">
      <div className="min-w-0 flex-1 break-words">
        {heading && <div className="font-medium">{heading}</div>}
        <div>{reason}</div>
      </div>
      <Button variant="outline" size="sm" className="h-6 shrink-0 text-[11px]" onClick={onRetry}>
        Retry
      </Button>
    </div>
  );
}
