import type { StashAndPullState } from "./useToolbarSync";

export interface StashAndPullSlotProps {
  pending: StashAndPullState | null;
  onConfirm: () => void;
  onCancel: () => void;
}

/** The stash-and-pull offer after a quick pull that local changes blocked. */
export function StashAndPullSlot(_props: StashAndPullSlotProps) {
  return null;
}
