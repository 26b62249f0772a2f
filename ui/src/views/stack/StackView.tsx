/** The repository tab's Stacks view. */
export interface StackViewProps {
  repoPath: string;
  onClose: () => void;
}

export function StackView({ onClose }: StackViewProps) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
      Stacks is not available yet
      <button type="button" className="text-brand hover:underline" onClick={onClose}>
        Back to Commit Log
      </button>
    </div>
  );
}
