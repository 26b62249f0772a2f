// The working text's syntax colours, for panes whose window did not bring them.

import { useEffect, useState } from "react";
import { ensureLanguage, languageForPath, tokenizeLines, useHighlightTheme, type TokenLines } from "@/lib/highlight";

export function useOwnTokens(file: string, working: string | undefined, wanted: boolean): TokenLines | null {
  const theme = useHighlightTheme();
  const [got, setGot] = useState<{ key: string; tokens: TokenLines } | null>(null);
  const key = `${theme}\0${file}\0${working?.length ?? -1}`;
  useEffect(() => {
    const lang = languageForPath(file);
    if (!wanted || !lang || working === undefined) return;
    let cancelled = false;
    void (async () => {
      try {
        if (!(await ensureLanguage(lang))) return;
        const tokens = await tokenizeLines(working, lang, theme);
        if (!cancelled) setGot({ key, tokens });
      } catch {
        // Plain text it is.
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [file, working, wanted, theme, key]);
  return got && got.key === key ? got.tokens : null;
}
