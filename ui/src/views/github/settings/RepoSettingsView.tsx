// The GitHub area's repository settings tab (shown only to admins).

export function RepoSettingsView() {
  return <div className="p-6 text-[12px] text-muted-foreground">Repository settings are not available yet</div>;
}
