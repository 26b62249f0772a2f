// The Pull Requests tab of the GitHub area.

export interface PrViewProps {
  initialPrNumber?: number | null;
  initialCreate?: boolean;
  /** Incremented by every navigation of the area. */
  navKey: number;
  /** Incremented when the active tab is chosen again: back to the list. */
  resetKey: number;
  onCreateConsumed?: () => void;
}

export function PrView(_props: PrViewProps) {
  return <div className="p-4 text-[12px] text-muted-foreground">Pull requests are not available yet</div>;
}
