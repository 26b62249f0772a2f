import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { APP_VERSION } from "@/version";
import logoUrl from "@/assets/korvane-logo.svg";

/** The name and version of the program. */
export function AboutDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="justify-items-center gap-2 py-8 text-center sm:max-w-[320px]">
        <img src={logoUrl} alt="" className="mb-2 size-14" draggable={false} />
        <DialogTitle className="text-lg">Korvane</DialogTitle>
        <DialogDescription className="font-mono text-xs">Version {APP_VERSION}</DialogDescription>
      </DialogContent>
    </Dialog>
  );
}
