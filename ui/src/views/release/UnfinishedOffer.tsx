import { AlertTriangle } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import type { ReleaseWizard } from "./useReleaseWizard";
import { ErrorBox, Mark, Row, Section } from "./parts";
import { gitFlowStepLabel, unfinishedText } from "./wizard";

/**
 * A release finish found stopped part-way, with what was found and the two ways out: finish it
 * from where it stopped or roll it back. Also the outcome of the last attempt to finish it.
 */
export function UnfinishedOffer({ wizard }: { wizard: ReleaseWizard }) {
  const { state, finishUnfinished, rollBackUnfinished } = wizard;
  const { unfinished: u, resumed, busy } = state;
  return (
    <>
      {resumed && (
        <div role="status" aria-label="Finished release" className="space-y-2">
          <div className="font-semibold">{resumed.result.success ? `Release v${resumed.version} finished` : `Finishing v${resumed.version} stopped`}</div>
          <Section>
            {resumed.result.steps.map((s, i) => (
              <Row key={i} label={gitFlowStepLabel(s.action)} sub={s.detail} mark={<Mark ok={s.status === "done"} />} />
            ))}
          </Section>
          {!resumed.result.success && <ErrorBox>{resumed.result.error || "Finishing the release failed"}</ErrorBox>}
          {resumed.result.success && <p className="text-muted-foreground">Push the production and develop branches and the tag to publish it.</p>}
        </div>
      )}
      {u && <Offer wizard={wizard} busy={busy} onFinish={() => void finishUnfinished(u)} onRollBack={() => void rollBackUnfinished(u)} />}
    </>
  );
}

function Offer({ wizard, busy, onFinish, onRollBack }: { wizard: ReleaseWizard; busy: boolean; onFinish: () => void; onRollBack: () => void }) {
  const u = wizard.state.unfinished;
  if (!u) return null;
  const text = unfinishedText(u);
  return (
    <section aria-label="Unfinished release" className="space-y-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3">
      <h4 className="flex items-center gap-2 text-[13px] font-semibold">
        <AlertTriangle className="size-4 text-amber-600" />
        {text.title}
      </h4>
      <p>{text.found}</p>
      {u.conflicts.length > 0 && (
        <ul aria-label="Conflicted files" className="list-inside list-disc font-mono text-[11px]">
          {u.conflicts.map((path) => (
            <li key={path}>{path}</li>
          ))}
        </ul>
      )}
      <p>{text.finish}</p>
      {u.finishBlocked && <p className="text-destructive">Cannot finish now: {u.finishBlocked}</p>}
      <p>{text.rollback}</p>
      {u.rollbackBlocked && <p className="text-destructive">Cannot roll back now: {u.rollbackBlocked}</p>}
      <div className="flex gap-2 pt-1">
        <Button size="sm" disabled={busy || !!u.finishBlocked} onClick={onFinish}>
          {busy && <Spinner />}
          Finish Release
        </Button>
        <Button size="sm" variant="outline" disabled={busy || !!u.rollbackBlocked} onClick={onRollBack}>
          Roll Back
        </Button>
      </div>
    </section>
  );
}
