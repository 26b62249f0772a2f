// What the clone dialog says of a typed address: its form at once, then the remote's answer
// 500 ms after the last keystroke. An answer for an address no longer typed is never shown.

import { useEffect, useState } from "react";
import { validateGitUrl } from "@/data/setup";
import { errorMessage } from "@/lib/errors";
import { cloneUrlProblem } from "./rules";

export type UrlCheck = { kind: "idle" } | { kind: "checking" } | { kind: "valid"; name: string } | { kind: "invalid"; message: string };

/** `onValid` gets the repository's name when the remote answers for `typed`. */
export function useUrlCheck(typed: string, onValid: (name: string) => void): UrlCheck {
  const formProblem = cloneUrlProblem(typed);
  const [remoteAnswer, setRemoteAnswer] = useState<{ url: string; check: UrlCheck } | null>(null);
  useEffect(() => {
    if (typed === "" || formProblem) return;
    let live = true;
    const timer = setTimeout(() => {
      validateGitUrl(typed).then(
        (name) => {
          if (!live) return;
          setRemoteAnswer({ url: typed, check: { kind: "valid", name } });
          onValid(name);
        },
        (e: unknown) => live && setRemoteAnswer({ url: typed, check: { kind: "invalid", message: errorMessage(e) } }),
      );
    }, 500);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [typed, formProblem, onValid]);
  return typed === ""
    ? { kind: "idle" }
    : formProblem
      ? { kind: "invalid", message: formProblem }
      : remoteAnswer?.url === typed
        ? remoteAnswer.check
        : { kind: "checking" };
}
