// Requests to the AI service from a form (the commit composer, the pull-request form). A
// user may ask again before the first answer arrives; every request is numbered and only the
// latest one may fill the form, so a slow first answer never overwrites the second.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage, repoNameOf, uiLog } from "@/lib/errors";

export interface AiRequestOptions<V> {
  /** The name of the request in the debug log ("commit-message", "pr-summary"). */
  operation: string;
  repoPath: string | null | undefined;
  onSuccess?: (value: V) => void;
  onError?: (text: string) => void;
}

export interface AiRequestHost<V> {
  options: () => AiRequestOptions<V>;
  setGenerating: (generating: boolean) => void;
  setError: (text: string | null) => void;
}

/** The numbering and logging of AI requests, without React. */
export class AiRequestSequence<A, V> {
  private latest = 0;

  constructor(
    private readonly command: string,
    private readonly invoke: (args: A) => Promise<V>,
    private readonly host: AiRequestHost<V>,
  ) {}

  /** Resolves with the answer when it is still the latest request's; otherwise with nothing. */
  async generate(args: A): Promise<V | undefined> {
    const number = ++this.latest;
    const { operation, repoPath } = this.host.options();
    const repo = repoPath ? repoNameOf(repoPath) : "(no repo)";
    this.host.setGenerating(true);
    uiLog("ai", "Generating AI response", { repo, operation, command: this.command });
    const started = performance.now();
    const elapsed = () => Math.round(performance.now() - started);
    let value: V;
    try {
      value = await this.invoke(args);
    } catch (error) {
      if (number !== this.latest) {
        uiLog("ai", "AI error discarded (superseded)", { repo, operation, ms: elapsed() });
        return undefined;
      }
      const text = errorMessage(error);
      uiLog("ai", "AI response failed", { repo, operation, ms: elapsed(), error: text });
      this.host.setGenerating(false);
      this.host.setError(text);
      this.host.options().onError?.(text);
      return undefined;
    }
    if (number !== this.latest) {
      uiLog("ai", "AI response discarded (superseded)", { repo, operation, ms: elapsed() });
      return undefined;
    }
    uiLog("ai", "AI response received", { repo, operation, ms: elapsed() });
    this.host.setGenerating(false);
    this.host.options().onSuccess?.(value);
    return value;
  }
}

export interface AiRequestRunner<A, V> {
  generate: (args: A) => Promise<V | undefined>;
  generating: boolean;
  error: string | null;
  clearError: () => void;
}

/**
 * The hook form: the latest options (and callbacks) are always the ones used. `invoke` is the
 * data layer's request (its first value is kept); `command` names it in the debug log.
 */
export function useAiRequestRunner<A, V>(
  command: string,
  invoke: (args: A) => Promise<V>,
  options: AiRequestOptions<V>,
): AiRequestRunner<A, V> {
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const optionsRef = useRef(options);
  useEffect(() => {
    optionsRef.current = options;
  });
  const invokeRef = useRef(invoke);
  const sequenceRef = useRef<AiRequestSequence<A, V> | null>(null);
  const generate = useCallback(
    (args: A) => {
      sequenceRef.current ??= new AiRequestSequence<A, V>(command, invokeRef.current, {
        options: () => optionsRef.current,
        setGenerating,
        setError,
      });
      return sequenceRef.current.generate(args);
    },
    [command],
  );
  const clearError = useCallback(() => setError(null), []);
  return { generate, generating, error, clearError };
}
