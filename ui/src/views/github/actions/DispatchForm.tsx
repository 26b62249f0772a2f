import { useEffect, useMemo, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { reportError } from "@/lib/errors";
import { listWorkflows, triggerWorkflowDispatch, workflowDispatchInputs } from "@/data/githubActions";
import { announceRefresh } from "@/lib/refresh";
import type { WorkflowDefinition, WorkflowDispatchInput } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { useGithubData } from "../data/context";

export interface DispatchFormProps {
  repoPath: string;
  archived: boolean;
  onClose: () => void;
}

const FIELD = "h-7 w-full rounded-md border border-input bg-background px-2 text-[12px]";

/** The inputs sent: only those with a value, so an untouched input without default is left to the workflow. */
export function dispatchInputs(values: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(values).filter(([, v]) => v !== ""));
}

export function DispatchForm({ repoPath, archived, onClose }: DispatchFormProps) {
  const data = useGithubData();
  const { status } = useRepoTab();
  const [workflows, setWorkflows] = useState<WorkflowDefinition[] | null>(null);
  const [workflowId, setWorkflowId] = useState<number | null>(null);
  const [inputs, setInputs] = useState<WorkflowDispatchInput[]>([]);
  const [inputsLoading, setInputsLoading] = useState(false);
  const [values, setValues] = useState<Record<string, string>>({});
  const [branch, setBranch] = useState(() => status?.branch || "main");
  const [running, setRunning] = useState(false);
  const { fetchBranches } = data;

  useEffect(() => {
    let live = true;
    listWorkflows(repoPath)
      .then((all) => live && setWorkflows(all.filter((w) => w.state === "active")))
      .catch((e: unknown) => {
        if (!live) return;
        setWorkflows([]);
        reportError("Failed to list workflows", e);
      });
    void fetchBranches();
    return () => {
      live = false;
    };
  }, [repoPath, fetchBranches]);

  const workflow = workflows?.find((w) => w.id === workflowId) ?? null;

  const chooseWorkflow = (id: number) => {
    const chosen = workflows?.find((w) => w.id === id);
    setWorkflowId(id);
    setInputs([]);
    setValues({});
    if (!chosen) return;
    setInputsLoading(true);
    workflowDispatchInputs(repoPath, chosen.path)
      .then((list) => {
        setInputs(list);
        setValues(Object.fromEntries(list.filter((i) => i.default !== null && i.default !== undefined).map((i) => [i.name, i.default as string])));
      })
      .catch(() => setInputs([]))
      .finally(() => setInputsLoading(false));
  };

  const branchOptions = useMemo(() => {
    const names = data.branches.filter((b) => b.hasRemote).map((b) => b.name);
    return names.includes(branch) ? names : [...names, branch];
  }, [data.branches, branch]);

  const submit = async () => {
    if (!workflow) return;
    setRunning(true);
    try {
      await triggerWorkflowDispatch(repoPath, workflow.id, branch, dispatchInputs(values));
      toast("Workflow triggered", { description: `${workflow.name} on ${branch}` });
      void announceRefresh(repoPath, "mutation", ["github"]);
      onClose();
      data.invalidateWorkflowRuns();
    } catch (e) {
      reportError("Failed to trigger workflow", e);
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="mb-3 rounded-md border border-border p-3 text-[12px]" aria-label="Trigger Workflow">
      <div className="mb-2 font-semibold">Trigger Workflow</div>
      {workflows === null ? (
        <div className="flex items-center gap-2 text-muted-foreground">
          <Spinner /> Loading workflows...
        </div>
      ) : workflows.length === 0 ? (
        <div className="text-muted-foreground">No active workflows found</div>
      ) : (
        <div className="grid gap-2">
          <label className="grid gap-1">
            <span>Workflow</span>
            <select className={FIELD} value={workflowId ?? ""} onChange={(e) => chooseWorkflow(Number(e.target.value))} aria-label="Workflow">
              <option value="" disabled>
                Select a workflow...
              </option>
              {workflows.map((w) => (
                <option key={w.id} value={w.id}>
                  {w.name}
                </option>
              ))}
            </select>
          </label>
          <label className="grid gap-1">
            <span>Branch</span>
            <select className={FIELD} value={branch} onChange={(e) => setBranch(e.target.value)} aria-label="Branch">
              {branchOptions.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
          {inputsLoading && (
            <div className="flex items-center gap-2 text-muted-foreground">
              <Spinner /> Loading inputs...
            </div>
          )}
          {inputs.length > 0 && (
            <div className="grid gap-2">
              <span>Inputs</span>
              {inputs.map((input) => (
                <InputField
                  key={input.name}
                  input={input}
                  value={values[input.name] ?? ""}
                  onChange={(v) => setValues((old) => ({ ...old, [input.name]: v }))}
                />
              ))}
            </div>
          )}
        </div>
      )}
      <div className="mt-3 flex justify-end gap-2">
        <Button variant="outline" size="sm" onClick={onClose}>
          Cancel
        </Button>
        <Button variant="brand" size="sm" disabled={!workflow || running || archived} onClick={() => void submit()}>
          {running && <Spinner />}
          Run workflow
        </Button>
      </div>
    </div>
  );
}

function InputField({ input, value, onChange }: { input: WorkflowDispatchInput; value: string; onChange: (v: string) => void }) {
  let control;
  if (input.inputType === "choice" && input.options.length > 0) {
    control = (
      <select className={FIELD} value={value} onChange={(e) => onChange(e.target.value)} aria-label={input.name}>
        <option value="" disabled>
          Select...
        </option>
        {input.options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  } else if (input.inputType === "boolean") {
    // Reads "false" until picked, yet only a picked value (or the default) is sent: the
    // untouched state is its own hidden entry, so picking "false" is a change too.
    control = (
      <select className={FIELD} value={value} onChange={(e) => onChange(e.target.value)} aria-label={input.name}>
        <option value="" hidden>
          false
        </option>
        <option value="true">true</option>
        <option value="false">false</option>
      </select>
    );
  } else {
    control = (
      <input className={FIELD} value={value} placeholder={input.default ?? ""} onChange={(e) => onChange(e.target.value)} aria-label={input.name} />
    );
  }
  return (
    <label className="grid gap-1">
      <span>
        <span className="font-medium">{input.name}</span>
        {input.required && <span className="ml-1 text-red-600">required</span>}
      </span>
      {input.description && <span className="text-muted-foreground">{input.description}</span>}
      {control}
    </label>
  );
}
