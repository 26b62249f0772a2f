import type { GithubRepo } from "./GithubBrowser";
import { OwnerSelect } from "./parts";

/** Where a fork goes (the user or one of their organisations), and what Fork & Clone will do. */
export function ForkTargetBox({
  selected,
  forkTarget,
  onForkTargetChange,
  login,
  orgs,
}: {
  selected: GithubRepo;
  forkTarget: string | null;
  onForkTargetChange: (target: string | null) => void;
  login: string | null;
  orgs: string[];
}) {
  return (
    <div className="grid gap-2 rounded-md border border-dashed border-border p-3 text-sm">
      <p className="font-medium">Fork repository</p>
      <div className="flex items-center gap-2">
        <span className="text-muted-foreground">Fork to:</span>
        <OwnerSelect label="Fork to" value={forkTarget} onChange={onForkTargetChange} login={login} orgs={orgs} className="h-8" />
      </div>
      <p className="text-xs text-muted-foreground">
        This will fork {selected.fullName} to{" "}
        <strong className="text-foreground">
          {forkTarget ?? login ?? "your account"}/{selected.name}
        </strong>{" "}
        and clone it locally. The original will be added as the <code className="font-mono">upstream</code> remote.
      </p>
    </div>
  );
}
