import { GitBranch, Tag } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import type { ReleaseWizard } from "./useReleaseWizard";
import { ErrorBox, Heading, Labelled, Mark, Row, Section } from "./parts";

/** The push of both branches and the tag to origin. */
export function PushStep({ wizard }: { wizard: ReleaseWizard }) {
  const { state, names, tag } = wizard;
  const { pushResult, busy, error } = state;
  return (
    <div className="space-y-4">
      <Heading title="Push to Remote" sub="Push branches and tags to origin" />
      {pushResult ? (
        <Section title={`Pushed to ${pushResult.remote}`}>
          {pushResult.pushed.map((p) => (
            <Row key={p} label={<Labelled icon={p === "tags" ? <Tag className="size-3.5" /> : <GitBranch className="size-3.5" />}>{p}</Labelled>} mark={<Mark ok />} />
          ))}
        </Section>
      ) : (
        <Section title={`origin · ${busy ? "Pushing" : "Will push"}`}>
          {[names.production, names.develop, tag].map((name) => (
            <Row
              key={name}
              label={<Labelled icon={name === tag ? <Tag className="size-3.5" /> : <GitBranch className="size-3.5" />}>{name}</Labelled>}
              mark={busy ? <Spinner /> : null}
            />
          ))}
        </Section>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
    </div>
  );
}
