// The toolbar's AI buttons: the active conflict, or every unresolved conflict of the file.

import { Sparkles, WandSparkles } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { isComplete } from "../model/merged";
import { conflictsIn } from "../model/resolve";
import { useAiActions, type AiActionsInput } from "./useAiActions";

export interface AiToolbarButtonsProps extends AiActionsInput {
  /** The active conflict's position among the file's conflicts. */
  activeConflict: number;
}

export function AiToolbarButtons({ activeConflict, ...input }: AiToolbarButtonsProps) {
  const { running, resolveConflict, resolveFile } = useAiActions(input);
  const { state } = input;
  const conflict = conflictsIn(state.parseResult?.regions ?? [])[activeConflict];
  const oneDisabled = !!running || !conflict || state.resolutions.has(conflict.id);
  const allDisabled = !!running || isComplete(state);
  const mine = running?.file === state.file;
  return (
    <>
      <Button
        variant="outline"
        size="sm"
        className="h-7 gap-1 px-2"
        title="AI resolve current conflict"
        disabled={oneDisabled}
        onClick={() => conflict && void resolveConflict(conflict.id)}
      >
        {mine && running?.conflictId !== null ? <Spinner /> : <Sparkles className="size-3.5 text-violet-500" />}
        AI
      </Button>
      <Button
        variant="outline"
        size="sm"
        className="h-7 gap-1 px-2"
        title="AI resolve all unresolved conflicts in this file"
        disabled={allDisabled}
        onClick={() => void resolveFile()}
      >
        {mine && running?.conflictId === null ? <Spinner /> : <WandSparkles className="size-3.5 text-violet-500" />}
        AI All
      </Button>
    </>
  );
}
