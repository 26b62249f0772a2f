/** The repository tab's Time Machine view. */
export interface TimeMachineViewProps {
  repoPath: string;
  onClose: () => void;
}

export function TimeMachineView({ onClose }: TimeMachineViewProps) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
      Time Machine is not available yet
      <button type="button" className="text-brand hover:underline" onClick={onClose}>
        Back to Commit Log
      </button>
    </div>
  );
}
