import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import type { ReleaseWizard } from "./useReleaseWizard";

/** A failed command's output, and the question before the repository's own commands run. */
export function CommandDialogs({ wizard }: { wizard: ReleaseWizard }) {
  const { state, dispatch, answerConsent } = wizard;
  const { details, consentAsk, origins } = state;
  return (
    <>
      <Dialog open={!!details} onOpenChange={(open) => !open && dispatch({ type: "details", details: null })}>
        <DialogContent className="max-w-2xl">
          <DialogHeader>
            <DialogTitle className="font-mono text-[13px]">{details?.title}</DialogTitle>
          </DialogHeader>
          <pre className="max-h-[60vh] overflow-auto whitespace-pre-wrap rounded-md bg-muted p-2 font-mono text-[11px]">{details?.output}</pre>
        </DialogContent>
      </Dialog>
      <Dialog open={!!consentAsk} onOpenChange={(open) => !open && answerConsent(false)}>
        <DialogContent className="max-w-lg">
          <DialogHeader>
            <DialogTitle className="text-[14px]">Run this repository&apos;s commands?</DialogTitle>
          </DialogHeader>
          <div className="space-y-2 text-[12px]">
            <p>
              {consentAsk && consentAsk.length === 1 ? "This command comes" : "These commands come"} from{" "}
              <code className="font-mono">{origins.file || "the repository's settings file"}</code> in the repository, not from your settings. Whoever
              wrote the repository chose {consentAsk && consentAsk.length === 1 ? "it" : "them"}; run only what you trust.
            </p>
            <pre className="max-h-[40vh] overflow-auto whitespace-pre-wrap rounded-md bg-muted p-2 font-mono text-[11px]">
              {consentAsk?.join("\n")}
            </pre>
            <p className="text-muted-foreground">Your answer is remembered for this repository and these exact commands.</p>
          </div>
          <div className="flex justify-end gap-2">
            <Button size="sm" variant="outline" onClick={() => answerConsent(false)}>
              Don&apos;t Run
            </Button>
            <Button size="sm" onClick={() => answerConsent(true)}>
              Run
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}
