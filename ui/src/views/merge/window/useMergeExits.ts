// The ways out of the merge editor: "Done" (continue the operation), abort, a close request
// (at once when every file is written, else after asking), and the operation ending elsewhere,
// which the editor notices by asking the core every few seconds. The window ends once.

import { useCallback, useEffect, useRef, useState, type Dispatch, type MutableRefObject } from "react";
import { abortOperation, checkOperationState, continueOperation, deleteMergeState } from "@/data/mergeWindow";
import { errorCode, errorMessage } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import type { FileState } from "../model/types";
import { closeDecision } from "./fileStates";
import type { SessionAction } from "./session";
import type { AllResolvedPayload } from "./windowShell";

const OPERATION_CHECK_MS = 5000;
const FINISHED_SCOPES = ["status", "log", "sidebar-core"] as const;

export type FinishKind = "closed" | "all-resolved";

export interface MergeExitsInput {
  repoPath: string;
  /** Emits the event and closes the window. */
  onFinish: (kind: FinishKind, detail?: AllResolvedPayload) => void;
  /** Filled here: what the close button and the native close command run. */
  closeRequestRef: MutableRefObject<(() => void) | null>;
  states: ReadonlyMap<string, FileState>;
  /** The file a failed abort is reported on. */
  currentFile: string | null;
  dispatch: Dispatch<SessionAction>;
}

export function useMergeExits({ repoPath, onFinish, closeRequestRef, states, currentFile, dispatch }: MergeExitsInput) {
  const [closeDialogOpen, setCloseDialogOpen] = useState(false);
  const finished = useRef(false);

  const finish = useCallback(
    (kind: FinishKind, detail?: AllResolvedPayload) => {
      if (finished.current) return;
      finished.current = true;
      onFinish(kind, detail);
    },
    [onFinish],
  );

  useEffect(() => {
    const timer = setInterval(() => {
      checkOperationState(repoPath).then(
        (state) => {
          if (state && !state.inProgressOp && !finished.current) {
            void announceRefresh(repoPath, "mutation", [...FINISHED_SCOPES]).catch(() => {});
            finish("closed");
          }
        },
        () => {},
      );
    }, OPERATION_CHECK_MS);
    return () => clearInterval(timer);
  }, [repoPath, finish]);

  const done = useCallback(async () => {
    let detail: AllResolvedPayload | undefined;
    try {
      await continueOperation(repoPath);
    } catch (e) {
      // The window closes all the same (the main window shows what is left), but the reason
      // travels with the event so the main window can report it.
      const code = errorCode(e);
      detail = { continueError: { message: errorMessage(e), ...(code !== undefined ? { code } : {}) } };
    }
    void announceRefresh(repoPath, "mutation", [...FINISHED_SCOPES]).catch(() => {});
    await deleteMergeState(repoPath).catch(() => {});
    finish("all-resolved", detail);
  }, [repoPath, finish]);

  const abort = useCallback(async () => {
    try {
      await abortOperation(repoPath);
      void announceRefresh(repoPath, "mutation", [...FINISHED_SCOPES]).catch(() => {});
      setCloseDialogOpen(false);
      finish("closed");
    } catch (e) {
      setCloseDialogOpen(false);
      if (currentFile) dispatch({ type: "error", file: currentFile, message: `Abort failed: ${errorMessage(e)}` });
    }
  }, [repoPath, finish, currentFile, dispatch]);

  const requestClose = useCallback(() => {
    if (closeDecision(states) === "close") finish("closed");
    else setCloseDialogOpen(true);
  }, [states, finish]);

  useEffect(() => {
    closeRequestRef.current = requestClose;
    return () => {
      closeRequestRef.current = null;
    };
  }, [closeRequestRef, requestClose]);

  return { finish, done, abort, requestClose, closeDialogOpen, setCloseDialogOpen };
}
