/** The Release sheet's body, over the repository tab's main area. */
export interface ReleaseViewProps {
  onClose: () => void;
}

export function ReleaseView(_props: ReleaseViewProps) {
  return <div className="p-4 text-[12px] text-muted-foreground">Release is not available yet</div>;
}
