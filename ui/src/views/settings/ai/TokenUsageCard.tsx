import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { deletePricingOverride, pricingOverrides, resetTokenUsage, setPricingOverride, tokenUsage } from "@/data/aiSettings";
import { notifySuccess, reportError } from "@/lib/errors";
import { cn } from "@/lib/utils";
import {
  formatCost,
  formatTokens,
  hasCache,
  priceFields,
  priceFromFields,
  priceOf,
  requestsText,
  summarizeUsage,
  type Counts,
  type ModelRow,
  type Overrides,
  type Price,
  type UsageByModel,
} from "./pricing";

interface Loaded {
  usage: UsageByModel;
  overrides: Overrides;
}

/** A repeat of the load after the page itself caused usage (a prompt trial). */
export interface TokenUsageCardProps {
  reloadSignal?: number;
}

function CountParts({ counts, requests, hit }: { counts: Counts; requests: string; hit: string }) {
  return (
    <>
      <span>{requests}</span>
      <span className="text-green-600 dark:text-green-400">{`${formatTokens(counts.inputTokens)} in`}</span>
      <span className="text-blue-600 dark:text-blue-400">{`${formatTokens(counts.outputTokens)} out`}</span>
      {hasCache(counts) && (
        <>
          <span className="text-purple-600 dark:text-purple-400">{`${formatTokens(counts.cacheCreationTokens)} cached`}</span>
          <span className="text-cyan-600 dark:text-cyan-400">{`${formatTokens(counts.cacheReadTokens)}${hit}`}</span>
        </>
      )}
    </>
  );
}

const FIELDS: readonly [keyof Price, string][] = [
  ["input", "Input"],
  ["output", "Output"],
  ["cacheWrite", "Cache Write"],
  ["cacheRead", "Cache Read"],
];

function PriceEditor({
  model,
  overridden,
  initial,
  onSaved,
  onReset,
}: {
  model: string;
  overridden: boolean;
  initial: Price | null;
  onSaved: (price: Price) => void;
  onReset: () => void;
}) {
  const [fields, setFields] = useState(() => priceFields(initial));
  const [busy, setBusy] = useState(false);

  const save = async () => {
    if (busy) return;
    const price = priceFromFields(fields);
    setBusy(true);
    try {
      await setPricingOverride(model, price);
      onSaved(price);
      notifySuccess("Pricing updated", model);
    } catch (error) {
      reportError("Failed to save pricing", error);
    } finally {
      setBusy(false);
    }
  };

  const reset = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await deletePricingOverride(model);
      onReset();
      notifySuccess("Pricing reset to default", model);
    } catch (error) {
      reportError("Failed to reset pricing", error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div role="group" aria-label={`Pricing for ${model}`} className="mt-2 flex flex-col gap-2 rounded-md border border-border bg-muted/30 p-3">
      <div className="flex items-center gap-2 text-xs font-medium">
        <span>{`Pricing for ${model} (USD per million tokens)`}</span>
        {overridden && <span className="rounded-full bg-amber-500/15 px-1.5 text-[10px] text-amber-600 dark:text-amber-400">Custom</span>}
      </div>
      <div className="grid grid-cols-4 gap-2">
        {FIELDS.map(([field, label]) => (
          <label key={field} className="flex flex-col gap-1 text-[11px] text-muted-foreground">
            {label}
            <Input
              type="number"
              step={0.01}
              min={0}
              className="h-7 text-xs"
              value={fields[field]}
              onChange={(e) => {
                const text = e.target.value;
                setFields((f) => ({ ...f, [field]: text }));
              }}
            />
          </label>
        ))}
      </div>
      <div className="flex justify-end gap-2">
        {overridden && (
          <Button variant="ghost" size="sm" onClick={() => void reset()} disabled={busy}>
            Reset to default
          </Button>
        )}
        <Button size="sm" onClick={() => void save()} disabled={busy}>
          Save
        </Button>
      </div>
    </div>
  );
}

function ModelUsageRow({
  row,
  open,
  editing,
  overrides,
  onToggle,
  onToggleEditor,
  onOverride,
}: {
  row: ModelRow;
  open: boolean;
  editing: boolean;
  overrides: Overrides;
  onToggle: () => void;
  onToggleEditor: () => void;
  onOverride: (price: Price | null) => void;
}) {
  return (
    <li className="border-b border-border/60 last:border-b-0">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full items-center gap-3 py-2 text-left text-xs hover:bg-accent/50"
      >
        <span aria-hidden className={cn("inline-block w-3 transition-transform", open && "rotate-90")}>
          ▸
        </span>
        <span className="font-mono font-medium">
          {row.model}
          {row.overridden && (
            <Tooltip>
              <TooltipTrigger asChild>
                <span className="ml-0.5 text-amber-500">*</span>
              </TooltipTrigger>
              <TooltipContent>Custom pricing</TooltipContent>
            </Tooltip>
          )}
        </span>
        <span className="ml-auto flex items-center gap-3 tabular-nums text-muted-foreground">
          <CountParts counts={row.counts} requests={`${row.counts.requests.toLocaleString()} req`} hit=" hit" />
          <span className="font-medium text-foreground">{formatCost(row.cost)}</span>
        </span>
      </button>
      {open && (
        <div className="pb-3 pl-6">
          <ul className="flex flex-col gap-1">
            {row.features.map((f) => (
              <li key={f.feature} className="flex items-center gap-3 text-xs">
                <span>{f.label}</span>
                <span className="ml-auto flex items-center gap-3 tabular-nums text-muted-foreground">
                  <CountParts counts={f.counts} requests={`${f.counts.requests.toLocaleString()} req`} hit=" hit" />
                  <span className="text-foreground">{formatCost(f.cost)}</span>
                </span>
              </li>
            ))}
          </ul>
          <Button variant="outline" size="sm" className="mt-2 h-6 text-[11px]" onClick={onToggleEditor}>
            {editing ? "Cancel" : "Edit pricing"}
          </Button>
          {editing && (
            <PriceEditor
              model={row.model}
              overridden={row.overridden}
              initial={priceOf(row.model, overrides)}
              onSaved={(price) => onOverride(price)}
              onReset={() => onOverride(null)}
            />
          )}
        </div>
      )}
    </li>
  );
}

/** "Token Usage": recorded AI usage with estimated costs, and per-model prices. */
export function TokenUsageCard({ reloadSignal = 0 }: TokenUsageCardProps) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [openModel, setOpenModel] = useState<string | null>(null);
  const [editorModel, setEditorModel] = useState<string | null>(null);
  const [resetting, setResetting] = useState(false);
  const loadNo = useRef(0);

  const load = useCallback(() => {
    const no = ++loadNo.current;
    // Both answers first: a failure of either shows an empty usage.
    void Promise.allSettled([tokenUsage(), pricingOverrides()]).then(([usage, overrides]) => {
      if (no !== loadNo.current) return;
      if (usage.status === "fulfilled" && overrides.status === "fulfilled") {
        setLoaded({ usage: usage.value ?? {}, overrides: overrides.value ?? {} });
      } else {
        setLoaded({ usage: {}, overrides: {} });
      }
    });
  }, []);

  useEffect(() => {
    load();
  }, [load, reloadSignal]);

  const summary = useMemo(() => (loaded ? summarizeUsage(loaded.usage, loaded.overrides) : null), [loaded]);

  const reset = async () => {
    if (resetting) return;
    setResetting(true);
    try {
      await resetTokenUsage();
      loadNo.current++;
      setLoaded((l) => ({ usage: {}, overrides: l?.overrides ?? {} }));
      setOpenModel(null);
      setEditorModel(null);
      notifySuccess("Token usage reset");
    } catch (error) {
      reportError("Failed to reset", error);
    } finally {
      setResetting(false);
    }
  };

  const setOverride = (model: string, price: Price | null) => {
    setLoaded((l) => {
      if (!l) return l;
      const overrides = { ...l.overrides };
      if (price) overrides[model] = price;
      else delete overrides[model];
      return { ...l, overrides };
    });
    setEditorModel(null);
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Token Usage</CardTitle>
        <CardDescription>Cumulative Anthropic API usage and estimated costs.</CardDescription>
      </CardHeader>
      <CardContent>
        {summary &&
          (summary.models.length === 0 ? (
            <p className="text-sm text-muted-foreground">No API usage recorded yet.</p>
          ) : (
            <div className="flex flex-col gap-2">
              <div data-testid="usage-summary" className="flex flex-wrap items-center gap-3 text-xs tabular-nums">
                <CountParts counts={summary.totals} requests={requestsText(summary.totals.requests)} hit=" cache hit" />
                <span className="font-medium">{formatCost(summary.totalCost)}</span>
                <Button variant="outline" size="sm" className="ml-auto h-6 text-[11px]" onClick={() => void reset()} disabled={resetting}>
                  Reset
                </Button>
              </div>
              <ul aria-label="Usage by model" className="flex flex-col">
                {summary.models.map((row) => (
                  <ModelUsageRow
                    key={row.model}
                    row={row}
                    open={openModel === row.model}
                    editing={editorModel === row.model && openModel === row.model}
                    overrides={loaded?.overrides ?? {}}
                    onToggle={() => {
                      setOpenModel((m) => (m === row.model ? null : row.model));
                      setEditorModel(null);
                    }}
                    onToggleEditor={() => setEditorModel((m) => (m === row.model ? null : row.model))}
                    onOverride={(price) => setOverride(row.model, price)}
                  />
                ))}
              </ul>
            </div>
          ))}
        <p className="mt-3 text-[11px] text-muted-foreground">
          Cost estimates based on published Anthropic API pricing (April 2026). Click a model and &quot;Edit pricing&quot; to override.
        </p>
      </CardContent>
    </Card>
  );
}
