import { Button } from "@/components/ui/button";
import type { ReleaseWizard } from "./useReleaseWizard";
import { commandKey, noCommandsText, projectKindName, type CommandKind } from "./wizard";
import { CheckRow, CommandRow, ErrorBox, Heading, Pill, Row, Section } from "./parts";

/** The checks before anything changes: branch, clean tree, then the project's install, build and test commands. */
export function PreflightStep({ wizard }: { wizard: ReleaseWizard }) {
  const { state, dispatch, names, runAll, retry } = wizard;
  const { preflight, buildTestRan, cmdResults, installCmd, buildCmds, testCmds, changedByCommands, projectType, busy, error } = state;
  // Once the commands ran, their rows stay even when the tree check after them failed.
  const detectedShown = (preflight?.clean.status === "pass" || buildTestRan) && Object.keys(cmdResults).length > 0;
  const lists: [string, CommandKind, string[]][] = [
    ["Install", "install", installCmd ? [installCmd] : []],
    ["Build", "build", buildCmds],
    ["Tests", "test", testCmds],
  ];
  return (
    <div className="space-y-4">
      <Heading title="Pre-flight Checks" sub="Verify your repository is ready for release." />
      {preflight && (
        <Section>
          <CheckRow label={`On ${names.develop} branch`} check={preflight.branch} loading={busy && preflight.branch.status === "pending"} />
          <CheckRow label="Working tree clean" check={preflight.clean} loading={busy && preflight.clean.status === "pending"} />
        </Section>
      )}
      {changedByCommands.length > 0 && preflight?.clean.status === "fail" && (
        <Section title="Changed by the commands">
          <p className="px-2 pt-1.5 text-muted-foreground">
            These changes would go into the release commit. Commit or discard them on {names.develop}, then check again.
          </p>
          {changedByCommands.map((f) => (
            <Row key={f.file} label={<span className="font-mono">{f.file}</span>} right={<Pill>{f.status === "?" ? "new" : f.status}</Pill>} />
          ))}
        </Section>
      )}
      {detectedShown && (
        <div className="space-y-2">
          <div className="flex items-center gap-2">
            <h4 className="flex-1 text-[12px] font-semibold">Install, Build &amp; Test</h4>
            {projectKindName(projectType) && <span className="text-muted-foreground">Detected: {projectKindName(projectType)}</span>}
            {!buildTestRan && !busy && (
              <Button size="sm" onClick={() => void runAll()}>
                Run All
              </Button>
            )}
          </div>
          {lists.map(([title, kind, cmds]) =>
            cmds.length === 0 ? null : (
              <Section key={kind} title={title}>
                {cmds.map((c) => {
                  const r = cmdResults[commandKey(kind, c)] ?? { command: c, status: "pending" };
                  return (
                    <CommandRow
                      key={c}
                      result={r}
                      onDetails={() => dispatch({ type: "details", details: { title: c, output: r.output ?? "" } })}
                      onRetry={() => void retry(kind, c)}
                    />
                  );
                })}
              </Section>
            ),
          )}
        </div>
      )}
      {preflight?.clean.status === "pass" && buildCmds.length === 0 && testCmds.length === 0 && !busy && (
        <p className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-amber-700 dark:text-amber-400">
          {noCommandsText(projectType)}
        </p>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
    </div>
  );
}
