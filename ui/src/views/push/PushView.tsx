/** The Push sheet's body, over the repository tab's main area. */
export interface PushViewProps {
  onClose: () => void;
}

export function PushView(_props: PushViewProps) {
  return <div className="p-4 text-[12px] text-muted-foreground">Push is not available yet</div>;
}
