/** The repository tab's GitHub view. */
export interface GithubAreaProps {
  repoPath: string;
  onClose: () => void;
}

export function GithubArea({ onClose }: GithubAreaProps) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
      GitHub is not available yet
      <button type="button" className="text-brand hover:underline" onClick={onClose}>
        Back to Commit Log
      </button>
    </div>
  );
}
