// Work spread over animation frames, so that no single frame carries all of it.

/** Calls `fn` after `frames` animation frames (at least one); returns the cancel. */
export function afterFrames(frames: number, fn: () => void): () => void {
  let id = 0;
  const step = (left: number) => {
    id = requestAnimationFrame(() => (left <= 1 ? fn() : step(left - 1)));
  };
  step(Math.max(1, frames));
  return () => cancelAnimationFrame(id);
}
