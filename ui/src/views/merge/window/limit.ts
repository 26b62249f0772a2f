// Runs tasks in order with at most `limit` of them unfinished at a time; the next starts as
// soon as one ends, whether it succeeded or failed.

export function runLimited<T>(items: readonly T[], limit: number, task: (item: T) => Promise<unknown>): Promise<void> {
  let next = 0;
  const lane = async (): Promise<void> => {
    while (next < items.length) {
      const item = items[next]!;
      next += 1;
      try {
        await task(item);
      } catch {
        // The task reports its own failure; the lane moves on.
      }
    }
  };
  const lanes = Array.from({ length: Math.min(Math.max(1, limit), items.length) }, lane);
  return Promise.all(lanes).then(() => {});
}
