// The Overview tab: CI status, the repository's recent activity, and the side panel of numbers.

import {
  Archive,
  CircleDot,
  Eye,
  GitBranch,
  GitCommitHorizontal,
  GitFork,
  GitPullRequest,
  Globe,
  Loader2,
  Lock,
  MessageSquare,
  Star,
  Tag,
  UserPlus,
  BookOpen,
  CheckCircle2,
  Activity,
  type LucideIcon,
} from "lucide-react";
import { useEffect } from "react";
import { openUrl } from "@/lib/ipc";
import { plural } from "@/lib/plural";
import { relativeTime } from "@/lib/relativeTime";
import type * as T from "@/lib/types";
import { CiStatusPanel } from "../actions/GithubActions";
import { useGithubData, useGithubNav } from "../data/context";
import { isOpenableUrl } from "../markdown/rules";
import { eventTime, summarizeEvent, type EventIconKind } from "./events";
import { barWidth, compactCount, languageColour, minutes, money, repoSize, topLanguages, usageColour } from "./format";

/** The public web host, for contributors' profile pages. */
export const GITHUB_WEB_HOST = "https://github.com";

function openExternal(url: string | null | undefined): void {
  if (isOpenableUrl(url) && /^https?:/i.test(url)) openUrl(url).catch(() => {});
}

const EVENT_ICONS: Record<EventIconKind, LucideIcon> = {
  push: GitCommitHorizontal,
  pr: GitPullRequest,
  issue: CircleDot,
  comment: MessageSquare,
  review: CheckCircle2,
  branch: GitBranch,
  release: Tag,
  fork: GitFork,
  star: Star,
  wiki: BookOpen,
  member: UserPlus,
  other: Activity,
};

export function GithubOverview() {
  return (
    <div className="flex h-full min-h-0">
      <div className="flex min-w-0 flex-[2] flex-col gap-4 overflow-auto p-4">
        <CiStatusPanel />
        <ActivityFeed />
      </div>
      <div className="min-w-0 flex-1 overflow-auto border-l border-border p-4">
        <RepoSidePanel />
      </div>
    </div>
  );
}

function ActivityFeed() {
  const { events, eventsLoading, eventsError, fetchEvents } = useGithubData();
  const { navigateTo } = useGithubNav();
  useEffect(() => {
    void fetchEvents();
  }, [fetchEvents]);
  const now = new Date();
  return (
    <section>
      <h3 className="mb-2 flex items-center gap-2 text-[13px] font-semibold">
        Recent Activity
        {eventsLoading && events.length > 0 && <Loader2 className="h-3 w-3 animate-spin text-muted-foreground" />}
      </h3>
      {eventsLoading && events.length === 0 ? (
        <div className="flex items-center gap-2 text-[12px] text-muted-foreground">
          <Loader2 className="h-3.5 w-3.5 animate-spin" /> Loading activity...
        </div>
      ) : events.length === 0 && eventsError ? (
        <div className="text-[12px] text-red-500">Could not load recent activity: {eventsError}</div>
      ) : events.length === 0 ? (
        <div className="text-[12px] text-muted-foreground">No recent activity</div>
      ) : (
        <ul className="flex flex-col gap-2" aria-label="Recent Activity">
          {events.slice(0, 20).map((event) => {
            const summary = summarizeEvent(event.eventType, event.payload);
            const Icon = EVENT_ICONS[summary.icon];
            return (
              <li key={event.id} className="flex gap-2 text-[12px]">
                <Icon className="mt-0.5 h-3.5 w-3.5 shrink-0 text-muted-foreground" />
                <div className="min-w-0 flex-1">
                  <div className="break-words">
                    <span className="font-semibold">{event.actorLogin}</span> {summary.text}
                    {summary.link && (
                      <button type="button" className="text-brand hover:underline" onClick={() => navigateTo(summary.link!.to)}>
                        {summary.link.text}
                      </button>
                    )}
                    {summary.after}
                  </div>
                  {summary.details.map((line, i) => (
                    <div key={i} className="truncate font-mono text-[11px] text-muted-foreground">
                      {line}
                    </div>
                  ))}
                </div>
                <span className="shrink-0 text-[11px] text-muted-foreground">{eventTime(event.createdAt, now)}</span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="mt-4">
      <h4 className="mb-1.5 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{title}</h4>
      {children}
    </section>
  );
}

function Bar({ percent, colour }: { percent: number; colour?: string }) {
  return (
    <div className="h-1.5 w-full overflow-hidden rounded bg-muted">
      <div className={`h-full ${colour ?? usageColour(percent)}`} style={{ width: barWidth(percent) }} />
    </div>
  );
}

export function budgetTitle(budget: T.OrgBudget): string {
  const sku = budget.budgetProductSku;
  if (sku) return sku.charAt(0).toUpperCase() + sku.slice(1);
  return budget.budgetEntityName || budget.budgetType;
}

function RepoSidePanel() {
  const { overviewStats: stats, overviewStatsLoading, overviewStatsError, fetchOverviewStats, billingData, fetchBilling } =
    useGithubData();
  useEffect(() => {
    void fetchOverviewStats();
    void fetchBilling();
  }, [fetchOverviewStats, fetchBilling]);

  if (!stats) {
    if (overviewStatsLoading) return <Loader2 className="mx-auto mt-8 h-4 w-4 animate-spin text-muted-foreground" />;
    return overviewStatsError ? (
      <div className="text-[12px] text-red-500">Could not load the repository's details: {overviewStatsError}</div>
    ) : null;
  }
  const repo = stats.repo;
  const langs = topLanguages(stats.languages ?? {});
  const ab = stats.actionsBilling;
  const sb = stats.storageBilling;
  const rl = stats.rateLimit;
  const budgets = (billingData?.budgets ?? []).filter((b) => b.budgetAmount > 0 || (b.currentSpend ?? 0) > 0);
  const daily = billingData?.dailyUsage ?? [];
  const products = (billingData?.usageSummary ?? []).filter((u) => u.netAmount > 0).sort((a, b) => b.netAmount - a.netAmount);
  const maxDaily = Math.max(0.01, ...daily.map((d) => d.grossAmount));
  const monthNet = daily.reduce((sum, d) => sum + d.netAmount, 0);
  const sev = stats.dependabotAlertSeverity;

  return (
    <div className="text-[12px]" aria-label="Repository">
      <div className="flex items-center gap-1.5">
        {repo.private ? <Lock className="h-3.5 w-3.5" aria-label="Private" /> : <Globe className="h-3.5 w-3.5" aria-label="Public" />}
        <button type="button" className="truncate text-[14px] font-semibold text-brand hover:underline" onClick={() => openExternal(repo.htmlUrl)}>
          {repo.fullName}
        </button>
        {repo.archived && <Archive className="h-3.5 w-3.5 text-amber-500" aria-label="Archived" />}
      </div>
      {repo.description && <p className="mt-1 text-muted-foreground">{repo.description}</p>}
      <div className="mt-2 flex flex-wrap gap-x-3 gap-y-1 text-muted-foreground">
        <span className="flex items-center gap-1">
          <Star className="h-3 w-3" /> {compactCount(repo.stars)}
        </span>
        <span className="flex items-center gap-1">
          <GitFork className="h-3 w-3" /> {compactCount(repo.forks)}
        </span>
        <span className="flex items-center gap-1">
          <Eye className="h-3 w-3" /> {compactCount(repo.watchers)}
        </span>
        <span>{plural(repo.openIssues, "issue")}</span>
        <span>{repoSize(repo.sizeKb)}</span>
      </div>
      {repo.pushedAt && <div className="mt-1 text-muted-foreground">Last push {relativeTime(Date.parse(repo.pushedAt))}</div>}

      {langs.length > 0 && (
        <Section title="Languages">
          <div className="flex h-2 w-full overflow-hidden rounded">
            {langs.map((l) => (
              <div
                key={l.name}
                className={languageColour(l.name)}
                style={{ width: `${Math.max(2, l.percent)}%` }}
                title={`${l.name} — ${l.percent.toFixed(1)}%`}
              />
            ))}
          </div>
          <div className="mt-1.5 flex flex-wrap gap-x-3 gap-y-1">
            {langs.map((l) => (
              <span key={l.name} className="flex items-center gap-1">
                <span className={`h-2 w-2 rounded-full ${languageColour(l.name)}`} />
                {l.name} <span className="text-muted-foreground">{l.percent.toFixed(1)}%</span>
              </span>
            ))}
          </div>
        </Section>
      )}

      {ab && (
        <Section title="Actions Minutes">
          {ab.includedMinutes > 0 && (
            <>
              <div className="flex justify-between">
                <span>{minutes(ab.totalMinutesUsed)} used</span>
                <span className="text-muted-foreground">{minutes(ab.includedMinutes)} included</span>
              </div>
              <Bar percent={(ab.totalMinutesUsed / ab.includedMinutes) * 100} />
            </>
          )}
          <div className="mt-1 flex flex-wrap gap-x-3 text-muted-foreground">
            <span>Linux {minutes(ab.minutesUsedBreakdown.ubuntu)}</span>
            {ab.minutesUsedBreakdown.macos > 0 && <span>macOS {minutes(ab.minutesUsedBreakdown.macos)}</span>}
            {ab.minutesUsedBreakdown.windows > 0 && <span>Windows {minutes(ab.minutesUsedBreakdown.windows)}</span>}
          </div>
          {ab.totalPaidMinutesUsed > 0 && <div className="text-amber-500">{minutes(ab.totalPaidMinutesUsed)} paid overage</div>}
        </Section>
      )}

      {sb && (
        <Section title="Shared Storage">
          <div className="flex justify-between">
            <span className="text-muted-foreground">Est. this month</span>
            <span>{sb.estimatedStorageForMonth.toFixed(2)} GB</span>
          </div>
          {sb.estimatedPaidStorageForMonth > 0 && (
            <div className="flex justify-between">
              <span className="text-muted-foreground">Est. paid</span>
              <span>{sb.estimatedPaidStorageForMonth.toFixed(2)} GB</span>
            </div>
          )}
          <div className="flex justify-between">
            <span className="text-muted-foreground">Days left in cycle</span>
            <span>{sb.daysLeftInBillingCycle}</span>
          </div>
        </Section>
      )}

      {billingData && (budgets.length > 0 || (billingData.usageSummary ?? []).length > 0) && (
        <Section title="Budgets & Usage">
          {budgets.map((b) => {
            const spend = b.currentSpend ?? 0;
            const percent = b.budgetAmount > 0 ? (spend / b.budgetAmount) * 100 : 0;
            return (
              <div key={b.id} className="mb-2">
                <div className="flex justify-between">
                  <span>{budgetTitle(b)}</span>
                  <span>
                    {money(spend)} / {money(b.budgetAmount)}
                  </span>
                </div>
                <Bar percent={percent} />
                <div className="text-[11px] text-muted-foreground">
                  {Math.round(percent)}% used{b.preventFurtherUsage ? " · stops at limit" : ""}
                </div>
              </div>
            );
          })}
          {daily.length > 0 && (
            <div className="mt-2">
              <div className="flex justify-between">
                <span className="text-muted-foreground">Daily Usage</span>
                <span>{money(monthNet)} this month</span>
              </div>
              <div className="mt-1 flex h-10 items-end gap-px">
                {daily.map((d) => (
                  <div
                    key={d.date}
                    className="flex-1 bg-blue-500"
                    style={{ height: `${Math.max(3, (d.grossAmount / maxDaily) * 100)}%` }}
                    title={`${d.date}: ${money(d.grossAmount)}`}
                  />
                ))}
              </div>
            </div>
          )}
          {products.map((u) => (
            <div key={`${u.product}-${u.sku}`} className="flex justify-between">
              <span className="text-muted-foreground">{u.product}</span>
              <span>{money(u.netAmount)}</span>
            </div>
          ))}
        </Section>
      )}

      <Section title="Quick Stats">
        <div className="flex justify-between">
          <span className="text-muted-foreground">Open PRs</span>
          <span>{stats.openPrCount}</span>
        </div>
        {stats.openDependabotAlerts !== null && (
          <div>
            <div className="flex justify-between">
              <span className="text-muted-foreground">Dependabot Alerts</span>
              <span className={stats.openDependabotAlerts > 0 ? "text-amber-500" : "text-green-500"}>{stats.openDependabotAlerts}</span>
            </div>
            {sev && (
              <div className="flex flex-wrap justify-end gap-1 text-[10px]">
                {sev.critical > 0 && <span className="rounded bg-red-500/15 px-1 text-red-500">{sev.critical} critical</span>}
                {sev.high > 0 && <span className="rounded bg-orange-500/15 px-1 text-orange-500">{sev.high} high</span>}
                {sev.moderate > 0 && <span className="rounded bg-amber-500/15 px-1 text-amber-500">{sev.moderate} mod</span>}
                {sev.low > 0 && <span className="rounded bg-zinc-500/15 px-1 text-zinc-400">{sev.low} low</span>}
              </div>
            )}
          </div>
        )}
        {stats.latestRelease && (
          <div className="flex justify-between">
            <span className="text-muted-foreground">Latest Release</span>
            <button type="button" className="text-brand hover:underline" onClick={() => openExternal(stats.latestRelease?.htmlUrl)}>
              {stats.latestRelease.tagName}
            </button>
          </div>
        )}
      </Section>

      {stats.topContributors.length > 0 && (
        <Section title="Top Contributors">
          {stats.topContributors.slice(0, 8).map((c) => (
            <div key={c.login} className="flex items-center gap-2 py-0.5">
              {/* The page loads no outside images: the avatar is the login's initial. */}
              <span className="flex h-4 w-4 items-center justify-center rounded-full bg-muted text-[9px] font-semibold uppercase">
                {c.login.charAt(0)}
              </span>
              <button
                type="button"
                className="flex-1 truncate text-left hover:underline"
                onClick={() => openExternal(`${GITHUB_WEB_HOST}/${encodeURIComponent(c.login)}`)}
              >
                {c.login}
              </button>
              <span className="text-muted-foreground" title={plural(c.contributions, "commit")}>
                {c.contributions}
              </span>
            </div>
          ))}
        </Section>
      )}

      {rl && (
        <Section title="API Rate Limit">
          <div className="flex justify-between">
            <span className="text-muted-foreground">Remaining</span>
            <span className={rl.remaining < 100 ? "text-red-500" : rl.remaining < 500 ? "text-amber-500" : undefined}>
              {rl.remaining} / {rl.limit}
            </span>
          </div>
          <Bar
            percent={rl.limit > 0 ? (rl.remaining / rl.limit) * 100 : 0}
            colour={rl.remaining < 100 ? "bg-red-500" : rl.remaining < 500 ? "bg-amber-500" : "bg-blue-500"}
          />
          <div className="text-[11px] text-muted-foreground">
            Resets {new Date(rl.resetAt * 1000).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}
          </div>
        </Section>
      )}
    </div>
  );
}
