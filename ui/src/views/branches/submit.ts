// The submit step the branch and stash dialogs share: the running flag, the failure shown in the dialog, the
// flag cleared however the action ends. Guards against a second submit stay with each dialog's own checks.

import { useState } from "react";
import { errorMessage } from "@/lib/errors";

export interface RunOptions {
  /** Leave the last message on screen while the action runs, for dialogs that clear it themselves. */
  keepError?: boolean;
}

/**
 * `run(work)` marks the dialog running, clears its error, and shows the failure of `work` as the error;
 * `work` does the call and, on success, whatever follows it (close, call back, announce) in its own order.
 * `failure` keeps that failure itself, for the details a dialog offers an action by.
 * `runningState` hands the flag to a caller that must read it outside the dialog's body.
 */
export function useDialogSubmit(runningState?: readonly [boolean, (running: boolean) => void]) {
  const own = useState(false);
  const [running, setRunning] = runningState ?? own;
  const [error, setError] = useState<string | null>(null);
  const [failure, setFailure] = useState<unknown>(null);

  const run = async (work: () => Promise<void>, options: RunOptions = {}) => {
    setRunning(true);
    if (!options.keepError) setError(null);
    setFailure(null);
    try {
      await work();
    } catch (e) {
      setError(errorMessage(e));
      setFailure(e);
    } finally {
      setRunning(false);
    }
  };

  return { running, error, setError, failure, run };
}
