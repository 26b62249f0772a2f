// The GitHub area's releases tab.

export interface ReleasesViewProps {
  /** A release to open at once (from a link or another view). */
  initialReleaseId: number | null;
  /** Changes whenever the host asks to apply `initialReleaseId` again. */
  navKey: number;
  /** Changes when the tab is chosen again while shown: back to the list. */
  resetKey: number;
}

export function ReleasesView(_props: ReleasesViewProps) {
  return <div className="p-6 text-[12px] text-muted-foreground">Releases are not available yet</div>;
}
