// The Billing tab: the organisation's spending this month, budgets, and where it went.

import { CreditCard, Loader2 } from "lucide-react";
import { useEffect } from "react";
import type * as T from "@/lib/types";
import { useGithubData } from "../data/context";
import { budgetTitle } from "../overview/GithubOverview";
import { barWidth, money, usageColour } from "../overview/format";
import { ReadFailure } from "../ReadFailure";

const REPO_COLOURS = [
  "bg-green-500",
  "bg-blue-500",
  "bg-amber-500",
  "bg-purple-500",
  "bg-rose-500",
  "bg-cyan-500",
  "bg-orange-500",
  "bg-emerald-500",
];

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** A date-only string as local midnight (not UTC, which would show the day before in the west). */
export function parseDay(date: string): Date {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(date);
}

const dayLabel = (d: Date) => `${MONTHS[d.getMonth()]} ${d.getDate()}`;
const dayKey = (d: Date) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

export interface MeteredDay {
  day: Date;
  gross: number;
  net: number;
  cumulative: number;
}

/** Every day from the first of the month to today, days without an entry counting zero. */
export function meteredDays(daily: readonly T.DailyUsage[], today: Date = new Date()): MeteredDay[] {
  const byDay = new Map<string, { gross: number; net: number }>();
  for (const d of daily) {
    const key = dayKey(parseDay(d.date));
    const entry = byDay.get(key) ?? { gross: 0, net: 0 };
    entry.gross += d.grossAmount;
    entry.net += d.netAmount;
    byDay.set(key, entry);
  }
  const out: MeteredDay[] = [];
  let cumulative = 0;
  for (let n = 1; n <= today.getDate(); n++) {
    const day = new Date(today.getFullYear(), today.getMonth(), n);
    const entry = byDay.get(dayKey(day)) ?? { gross: 0, net: 0 };
    cumulative += entry.net;
    out.push({ day, gross: entry.gross, net: entry.net, cumulative });
  }
  return out;
}

function sum<V>(items: readonly V[], of: (v: V) => number): number {
  return items.reduce((total, v) => total + of(v), 0);
}

export function GithubBilling() {
  const { billingData, billingLoading, billingError = null, fetchBilling } = useGithubData();
  useEffect(() => {
    void fetchBilling();
  }, [fetchBilling]);
  const failure = billingError !== null ? <ReadFailure reason={billingError} onRetry={() => void fetchBilling()} /> : null;

  // A billing GitHub refused to read is not billing the organisation lacks.
  if (!billingData && failure) return failure;
  if (!billingData) {
    if (billingLoading) {
      return (
        <div className="flex h-full items-center justify-center gap-2 text-[12px] text-muted-foreground">
          <Loader2 className="h-4 w-4 animate-spin" /> Loading billing data...
        </div>
      );
    }
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
        <CreditCard className="h-8 w-8 text-muted-foreground" />
        <div className="text-[13px] font-semibold">Billing data not available</div>
        <p className="max-w-md text-[12px] text-muted-foreground">
          Enhanced billing requires a GitHub Organization on the Team or Enterprise plan. Your token must have org admin or billing
          manager permissions.
        </p>
      </div>
    );
  }

  const usage = billingData.usageSummary ?? [];
  const consumed = sum(usage, (u) => u.grossAmount);
  const discounts = sum(usage, (u) => u.discountAmount);
  const minuteItems = usage.filter((u) => u.unitType.toLowerCase() === "minutes");
  const storageItems = usage.filter((u) => u.unitType.toLowerCase().includes("gigabyte") || u.sku.toLowerCase().includes("storage"));
  const included = [
    { label: "Actions minutes", items: minuteItems },
    { label: "Actions and Packages storage", items: storageItems },
  ]
    .map((row) => ({
      label: row.label,
      gross: sum(row.items, (u) => u.grossAmount),
      discount: sum(row.items, (u) => u.discountAmount),
      net: sum(row.items, (u) => u.netAmount),
    }))
    .filter((row) => row.gross > 0);
  const budgets = billingData.budgets ?? [];
  const days = meteredDays(billingData.dailyUsage ?? []);
  const maxGross = Math.max(0.01, ...days.map((d) => d.gross));
  const maxCumulative = Math.max(0.01, ...days.map((d) => d.cumulative));
  const monthNet = days.length > 0 ? days[days.length - 1].cumulative : 0;
  const axis =
    days.length > 4
      ? [0, Math.floor((days.length - 1) / 4), Math.floor((days.length - 1) / 2), Math.floor(((days.length - 1) * 3) / 4), days.length - 1]
      : days.map((_, i) => i);
  const repos = [...(billingData.usageByRepo ?? [])].sort((a, b) => b.grossAmount - a.grossAmount).slice(0, 10);
  const repoGross = Math.max(0.000001, sum(repos, (r) => r.grossAmount));
  const products = usage.filter((u) => u.grossAmount > 0).sort((a, b) => b.netAmount - a.netAmount);

  return (
    <div className="h-full overflow-auto p-4 text-[12px]">
      {failure}
      <div className="grid grid-cols-3 gap-3">
        <Card title="Consumed usage" value={money(consumed)} note="Gross usage this month" />
        <Card title="Discounts" value={money(discounts)} note="Included usage discounts" valueClass="text-green-500" />
        <Card title="Billable amount" value={money(billingData.totalNetAmount)} note="Net billed this month" />
      </div>

      {included.length > 0 && (
        <Block title="Included Usage">
          {included.map((row) => (
            <div key={row.label} className="mb-2">
              <div className="flex justify-between">
                <span className="font-medium">{row.label}</span>
                <span className="text-muted-foreground">
                  {money(row.gross)} consumed{row.discount > 0 ? ` · ${money(row.discount)} included` : ""}
                </span>
              </div>
              <div className="mt-1 flex h-1.5 overflow-hidden rounded bg-muted">
                <div className="bg-green-500" style={{ width: barWidth((row.discount / row.gross) * 100) }} />
                {row.net > 0 && <div className="flex-1 bg-red-500" />}
              </div>
              {row.net > 0 && <div className="text-red-500">{money(row.net)} billable overage</div>}
            </div>
          ))}
        </Block>
      )}

      {budgets.length > 0 && (
        <Block
          title={
            <>
              Budgets{" "}
              <span className="font-normal text-muted-foreground">
                {budgets.length} {budgets.length === 1 ? "budget" : "budgets"}
              </span>
            </>
          }
        >
          <div className="grid grid-cols-2 gap-3">
            {budgets.map((b) => {
              const spend = b.currentSpend ?? 0;
              const percent = b.budgetAmount > 0 ? (spend / b.budgetAmount) * 100 : 0;
              return (
                <div key={b.id} className="rounded border border-border p-2">
                  <div className="flex items-center justify-between">
                    <span className="font-medium">{budgetTitle(b)}</span>
                    <span className={`rounded px-1 text-[10px] text-white ${usageColour(percent)}`}>{Math.round(percent)}%</span>
                  </div>
                  {b.budgetProductSku && b.budgetEntityName && <div className="text-muted-foreground">{b.budgetEntityName}</div>}
                  <div className="my-1 h-1.5 overflow-hidden rounded bg-muted">
                    <div className={`h-full ${usageColour(percent)}`} style={{ width: barWidth(percent) }} />
                  </div>
                  <div className="flex justify-between text-muted-foreground">
                    <span>{money(spend)} spent</span>
                    <span>{money(b.budgetAmount)} budget</span>
                  </div>
                  {b.preventFurtherUsage && <div className="text-amber-500">Stops at limit</div>}
                </div>
              );
            })}
          </div>
        </Block>
      )}

      {days.length > 0 && (
        <Block title="Metered Usage">
          <div className="flex justify-between">
            <span className="text-muted-foreground">
              {dayLabel(days[0].day)} — {dayLabel(days[days.length - 1].day)}
            </span>
            <span>
              <span className="font-semibold">{money(monthNet)}</span> <span className="text-muted-foreground">net this month</span>
            </span>
          </div>
          <div className="relative mt-2 flex h-28 items-end gap-px">
            {days.map((d, i) => (
              <div
                key={i}
                className="flex h-full flex-1 items-end"
                title={`${dayLabel(d.day)}\nGross: ${money(d.gross)}\nNet: ${money(d.net)}\nCumulative: ${money(d.cumulative)}`}
              >
                {d.gross > 0 && <div className="w-full bg-blue-500/70" style={{ height: `${Math.max(2, (d.gross / maxGross) * 100)}%` }} />}
              </div>
            ))}
            <svg className="pointer-events-none absolute inset-0 h-full w-full" viewBox="0 0 100 100" preserveAspectRatio="none">
              <polyline
                fill="none"
                stroke="currentColor"
                strokeWidth="1"
                vectorEffect="non-scaling-stroke"
                className="text-green-500"
                points={days.map((d, i) => `${((i + 0.5) / days.length) * 100},${100 - (d.cumulative / maxCumulative) * 100}`).join(" ")}
              />
            </svg>
          </div>
          <div className="relative mt-1 h-4 text-[10px] text-muted-foreground">
            {axis.map((i) => (
              <span key={i} className="absolute -translate-x-1/2" style={{ left: `${((i + 0.5) / days.length) * 100}%` }}>
                {dayLabel(days[i].day)}
              </span>
            ))}
          </div>
        </Block>
      )}

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        {repos.length > 0 && (
          <Block title={`Top ${repos.length} ${repos.length === 1 ? "repository" : "repositories"} this month`}>
            <div className="flex h-2 overflow-hidden rounded">
              {repos.map((r, i) => {
                const share = (r.grossAmount / repoGross) * 100;
                return share < 0.5 ? null : (
                  <div key={r.repository} className={REPO_COLOURS[i % 8]} style={{ width: `${share}%` }} title={r.repository} />
                );
              })}
            </div>
            {repos.map((r, i) => (
              <div key={r.repository} className="mt-1 flex items-center gap-2">
                <span className={`h-2 w-2 rounded-full ${REPO_COLOURS[i % 8]}`} />
                <span className="flex-1 truncate">{r.repository}</span>
                <span>{money(r.grossAmount)}</span>
              </div>
            ))}
          </Block>
        )}
        {products.length > 0 && (
          <Block title="Usage by Product">
            <table className="w-full">
              <thead className="text-muted-foreground">
                <tr>
                  <th className="text-left font-normal">Product</th>
                  <th className="text-right font-normal">Gross</th>
                  <th className="text-right font-normal">Discounts</th>
                  <th className="text-right font-normal">Net</th>
                </tr>
              </thead>
              <tbody>
                {products.map((u) => (
                  <tr key={`${u.product}-${u.sku}`}>
                    <td>
                      {u.product}
                      {u.sku && u.sku !== u.product ? ` (${u.sku})` : ""}
                    </td>
                    <td className="text-right">{money(u.grossAmount)}</td>
                    <td className="text-right">{u.discountAmount > 0 ? <span className="text-green-500">-{money(u.discountAmount)}</span> : "—"}</td>
                    <td className="text-right">{money(u.netAmount)}</td>
                  </tr>
                ))}
                <tr className="border-t border-border font-semibold">
                  <td>Total</td>
                  <td className="text-right">{money(sum(products, (u) => u.grossAmount))}</td>
                  <td className="text-right">{money(sum(products, (u) => u.discountAmount))}</td>
                  <td className="text-right">{money(sum(products, (u) => u.netAmount))}</td>
                </tr>
              </tbody>
            </table>
          </Block>
        )}
      </div>
    </div>
  );
}

function Card({ title, value, note, valueClass }: { title: string; value: string; note: string; valueClass?: string }) {
  return (
    <div className="rounded border border-border p-3">
      <div className="text-muted-foreground">{title}</div>
      <div className={`text-[18px] font-semibold ${valueClass ?? ""}`}>{value}</div>
      <div className="text-[11px] text-muted-foreground">{note}</div>
    </div>
  );
}

function Block({ title, children }: { title: React.ReactNode; children: React.ReactNode }) {
  return (
    <section className="mt-5">
      <h3 className="mb-2 text-[13px] font-semibold">{title}</h3>
      {children}
    </section>
  );
}
