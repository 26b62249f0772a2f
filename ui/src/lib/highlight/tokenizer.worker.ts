// The tokenizer worker: colouring a large diff, and compiling a grammar's patterns the
// first time it is used, take far longer than a frame, so they happen here.

import { createTokenizerHost, type FromTokenizer, type ToTokenizer } from "./protocol";

const scope = self as unknown as {
  postMessage(message: FromTokenizer, transfer?: ArrayBuffer[]): void;
  onmessage: ((e: MessageEvent<ToTokenizer>) => void) | null;
};

const handle = createTokenizerHost((message, transfer) => scope.postMessage(message, transfer ?? []));
scope.onmessage = (e) => void handle(e.data);
scope.postMessage({ type: "ready" });
