import { useState } from "react";
import { deleteDirectory } from "@/data/dashboard";
import { reportError } from "@/lib/errors";
import { notify } from "@/views/branches/sync";

/**
 * Taking a repository out of the list: forgetting it (and closing its tab), or deleting its
 * folder after a confirmation; `deleting` is the path waiting for that confirmation.
 */
export function useRepoRemoval(onForget: (path: string) => void, onClosePath: (path: string) => void) {
  const [deleting, setDeleting] = useState<string | null>(null);
  const [deleteRunning, setDeleteRunning] = useState(false);
  const remove = (path: string) => {
    onForget(path);
    onClosePath(path);
    notify("Removed from Korvane");
  };
  // The entry and its tab go first, so nothing keeps reading a folder that is being deleted;
  // they stay gone if the deletion fails.
  const deleteFromDisk = async () => {
    if (deleting === null || deleteRunning) return;
    const path = deleting;
    onForget(path);
    onClosePath(path);
    setDeleteRunning(true);
    try {
      await deleteDirectory(path);
      setDeleting(null);
      notify("Repository deleted", path);
    } catch (e) {
      reportError("Failed to delete", e);
    } finally {
      setDeleteRunning(false);
    }
  };
  return { deleting, setDeleting, deleteRunning, remove, deleteFromDisk };
}
