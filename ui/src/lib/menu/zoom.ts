import { setZoom } from "@/lib/ipc";

// The factor is kept in whole tenths: adding 0.1 to a float 25 times does not land on 3.
const MIN_TENTHS = 5;
const MAX_TENTHS = 30;
const DEFAULT_TENTHS = 10;

/** The factor one step (+1 or -1) away from `factor`, within 0.5 and 3. */
export function steppedZoom(factor: number, step: 1 | -1): number {
  const tenths = Math.min(MAX_TENTHS, Math.max(MIN_TENTHS, Math.round(factor * 10) + step));
  return tenths / 10;
}

// One factor per page load, not stored.
let factor = DEFAULT_TENTHS / 10;

function apply(next: number): number {
  factor = next;
  void setZoom(next);
  return next;
}

export function currentZoom(): number {
  return factor;
}

export function zoomIn(): number {
  return apply(steppedZoom(factor, 1));
}

export function zoomOut(): number {
  return apply(steppedZoom(factor, -1));
}

export function zoomReset(): number {
  return apply(DEFAULT_TENTHS / 10);
}
