// The merge method the user picked and the commit text a merge by it sends: proposed from the
// repository's settings when the detail opens and on every change of method, edited freely after.

import { useCallback, useEffect, useRef, useState } from "react";
import type * as T from "@/lib/types";
import { allowedMergeMethods, defaultCommitText, type MergeMethod } from "./rules";

export interface MergeChoice {
  /** The methods the repository allows. */
  methods: MergeMethod[];
  /** The picked method, or the first allowed one when the repository does not allow it. */
  chosen: MergeMethod;
  chooseMethod: (m: MergeMethod) => void;
  menuOpen: boolean;
  setMenuOpen: (open: boolean) => void;
  commitBoxOpen: boolean;
  toggleCommitBox: () => void;
  commitTitle: string;
  setCommitTitle: (title: string) => void;
  commitMessage: string;
  setCommitMessage: (message: string) => void;
  /** Puts back the proposed text of the chosen method. */
  resetCommitText: () => void;
}

/** `fullLoaded`: whether the full record has been read (its text may differ from the row's). */
export function useMergeChoice(
  settings: T.GithubRepoSettings | null | undefined,
  record: T.PullRequestRow,
  fullLoaded: boolean,
): MergeChoice {
  const [method, setMethod] = useState<MergeMethod>("merge");
  const [menuOpen, setMenuOpen] = useState(false);
  const [commitTitle, setCommitTitle] = useState("");
  const [commitMessage, setCommitMessage] = useState("");
  const [commitBoxOpen, setCommitBoxOpen] = useState(false);

  const methods = allowedMergeMethods(settings);
  const chosen: MergeMethod = methods.includes(method) ? method : methods[0];
  const number = record.number;
  const fillDefaults = useCallback(
    (m: MergeMethod) => {
      const d = defaultCommitText(m, settings ? record : null, settings);
      setCommitTitle(d.title);
      setCommitMessage(d.message);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings, record.title, record.number, record.body, record.headRefName],
  );
  const defaultsFor = useRef<string | null>(null);
  useEffect(() => {
    // Filled when the detail opens (once the settings are known) and on every change of method.
    const key = `${number}:${chosen}:${settings ? 1 : 0}:${fullLoaded ? 1 : 0}`;
    if (defaultsFor.current === key) return;
    defaultsFor.current = key;
    fillDefaults(chosen);
  }, [number, chosen, settings, fullLoaded, fillDefaults]);

  return {
    methods,
    chosen,
    chooseMethod: (m) => {
      setMethod(m);
      setMenuOpen(false);
      setCommitBoxOpen(false);
    },
    menuOpen,
    setMenuOpen,
    commitBoxOpen,
    toggleCommitBox: () => setCommitBoxOpen((o) => !o),
    commitTitle,
    setCommitTitle,
    commitMessage,
    setCommitMessage,
    resetCommitText: () => fillDefaults(chosen),
  };
}
