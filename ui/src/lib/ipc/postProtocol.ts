// What the transport and its posting worker say to each other, and the post both make.

export interface PostRequest {
  id: number;
  url: string;
  headers: Record<string, string>;
  args: unknown;
}

export interface Posted {
  status: number;
  text: string;
}

export type PostDone = ({ id: number } & Posted) | { id: number; error: string };

/** Encodes the arguments, posts them and reads the answer's text (empty when it cannot be read). */
export async function postJson(
  fetchFn: typeof fetch,
  url: string,
  headers: Record<string, string>,
  args: unknown,
): Promise<Posted> {
  const response = await fetchFn(url, { method: "POST", headers, body: JSON.stringify(args) });
  return { status: response.status, text: await response.text().catch(() => "") };
}

/** Characters in the argument object's own strings: enough to tell a large body from a small one without encoding it. */
export function textChars(args: unknown): number {
  if (typeof args !== "object" || args === null) return 0;
  let chars = 0;
  for (const value of Object.values(args)) if (typeof value === "string") chars += value.length;
  return chars;
}
