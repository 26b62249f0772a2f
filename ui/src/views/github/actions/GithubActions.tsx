// The Actions tab of the GitHub area, and the Overview tab's CI status panel.

export function GithubActions() {
  return <div className="p-4 text-[12px] text-muted-foreground">Actions are not available yet</div>;
}

export function CiStatusPanel() {
  return null;
}
