// What the transport and its posting worker say to each other.

export interface PostRequest {
  id: number;
  url: string;
  headers: Record<string, string>;
  args: unknown;
}

export type PostDone = { id: number; status: number; text: string } | { id: number; error: string };

/** Characters in the argument object's own strings: enough to tell a large body from a small one without encoding it. */
export function textChars(args: unknown): number {
  if (typeof args !== "object" || args === null) return 0;
  let chars = 0;
  for (const value of Object.values(args)) if (typeof value === "string") chars += value.length;
  return chars;
}
