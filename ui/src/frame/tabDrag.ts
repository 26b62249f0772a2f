// Where a dragged tab lands: the first tab to its left whose centre lies right of the
// dragged tab's centre, else the last tab to its right whose centre lies left of it, else
// where it started.

/** Pointer travel before a press on a tab becomes a drag. */
export const TAB_DRAG_THRESHOLD_PX = 4;

export function tabDropIndex(centres: readonly number[], from: number, draggedCentre: number): number {
  for (let i = 0; i < from; i++) {
    if (centres[i] > draggedCentre) return i;
  }
  let target = from;
  for (let i = from + 1; i < centres.length; i++) {
    if (centres[i] < draggedCentre) target = i;
  }
  return target;
}
