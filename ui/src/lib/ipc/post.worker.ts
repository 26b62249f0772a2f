// Sends one large command from off the page's thread: Chromium spends about a fifth of a
// second of the sending thread handing a body of a megabyte to the network, and encoding it
// takes tens of milliseconds more. The transport builds the address and the headers; this
// only encodes, posts and hands the answer's text back.

import { postJson, type PostDone, type PostRequest } from "./postProtocol";

const scope = self as unknown as {
  postMessage(message: PostDone): void;
  onmessage: ((e: MessageEvent<PostRequest>) => void) | null;
};

scope.onmessage = async (e) => {
  const { id, url, headers, args } = e.data;
  try {
    scope.postMessage({ id, ...(await postJson(fetch, url, headers, args)) });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
