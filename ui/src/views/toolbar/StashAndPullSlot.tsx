import { StashAndPullDialog } from "@/views/branches";
import type { StashAndPullState } from "./useToolbarSync";

export interface StashAndPullSlotProps {
  pending: StashAndPullState | null;
  onConfirm: () => Promise<void>;
  onCancel: () => void;
}

/** The stash-and-pull offer after a quick pull that local changes blocked. */
export function StashAndPullSlot({ pending, onConfirm, onCancel }: StashAndPullSlotProps) {
  return <StashAndPullDialog open={pending !== null} branch={pending?.branch ?? null} onConfirm={onConfirm} onCancel={onCancel} />;
}
