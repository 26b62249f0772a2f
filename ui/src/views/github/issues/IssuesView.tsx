// The GitHub area's issues tab.

export interface IssuesViewProps {
  /** An issue to open at once (from a link or another view). */
  initialIssueNumber: number | null;
  /** Changes whenever the host asks to apply `initialIssueNumber` again. */
  navKey: number;
  /** Changes when the tab is chosen again while shown: back to the list. */
  resetKey: number;
}

export function IssuesView(_props: IssuesViewProps) {
  return <div className="p-6 text-[12px] text-muted-foreground">Issues are not available yet</div>;
}
