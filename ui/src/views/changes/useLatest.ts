import { useEffect, useRef, type RefObject } from "react";

/**
 * A ref holding the value of the latest render, so callbacks can read it and still stay
 * stable for the memoised lists. It is written after the render commits, as an effect.
 */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useEffect(() => {
    ref.current = value;
  });
  return ref;
}
