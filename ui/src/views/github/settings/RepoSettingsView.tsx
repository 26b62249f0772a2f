// The GitHub area's repository settings tab (shown only to admins): the General, Pull Requests
// and Commits cards and the danger zone.

import { Loader2 } from "lucide-react";
import { useCallback, useState } from "react";
import { Button } from "@/components/ui/button";
import { notifySuccess, reportError } from "@/lib/errors";
import { updateRepoSettings } from "@/data/repoSettings";
import type * as T from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { useGithubData } from "../data/context";
import { DangerZone } from "./DangerZone";
import { GeneralCard } from "./GeneralCard";
import { Row, SaveButton, SettingsCard, SwitchRow } from "./parts";
import { lockedMethod, MERGE_MESSAGE_CHOICES, prRulesOf, prSaveRequests, SQUASH_MESSAGE_CHOICES, type MessageChoice, type PrRules } from "./rules";

export function RepoSettingsView() {
  const { repoPath } = useRepoTab();
  const { repoSettings, repoSettingsLoading, fetchRepoSettings } = useGithubData();
  const reload = useCallback(() => fetchRepoSettings(true), [fetchRepoSettings]);

  if (!repoSettings && repoSettingsLoading) {
    return (
      <div className="flex h-full items-center justify-center">
        <Loader2 aria-label="Loading settings" className="size-5 animate-spin text-muted-foreground" />
      </div>
    );
  }
  if (!repoSettings || !repoPath) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-[12px] text-muted-foreground">
        Failed to load repository settings.
        <Button variant="outline" size="sm" onClick={() => void fetchRepoSettings(false)}>
          Retry
        </Button>
      </div>
    );
  }
  return (
    <div className="h-full overflow-auto">
      <div className="mx-auto max-w-3xl space-y-4 p-4">
        {repoSettings.archived ? (
          <p className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-[12px]">
            Most repository settings are hidden for archived repositories. This repository must be unarchived to change them.
          </p>
        ) : (
          <>
            <GeneralCard repoPath={repoPath} settings={repoSettings} reload={reload} />
            <PullRequestsCard key={repoSettings.fullName} repoPath={repoPath} settings={repoSettings} reload={reload} />
            <CommitsCard repoPath={repoPath} settings={repoSettings} reload={reload} />
          </>
        )}
        <DangerZone repoPath={repoPath} settings={repoSettings} reload={reload} />
      </div>
    </div>
  );
}

/** Edited values that follow the stored ones again once a save has reloaded them. */
function useEdited<V>(stored: V, same: (a: V, b: V) => boolean): [V, (v: V | ((old: V) => V)) => void] {
  const [edited, setEdited] = useState(stored);
  const [base, setBase] = useState(stored);
  if (!same(stored, base)) {
    setBase(stored);
    setEdited(stored);
  }
  return [edited, setEdited];
}

const sameRules = (a: PrRules, b: PrRules) => (Object.keys(a) as (keyof PrRules)[]).every((k) => a[k] === b[k]);

function PullRequestsCard({ repoPath, settings, reload }: { repoPath: string; settings: T.GithubRepoSettings; reload: () => Promise<void> }) {
  const stored = prRulesOf(settings);
  const [rules, setRules] = useEdited(stored, sameRules);
  const [saving, setSaving] = useState(false);
  const requests = prSaveRequests(stored, rules);
  const locked = lockedMethod(rules);
  const set = (key: keyof PrRules) => (value: boolean | string) => setRules((r) => ({ ...r, [key]: value }));

  const save = async () => {
    setSaving(true);
    try {
      for (const updates of requests) await updateRepoSettings(repoPath, updates);
      notifySuccess("Settings updated", "Pull request settings saved.");
      await reload();
    } catch (error) {
      reportError("Failed to update settings", error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <SettingsCard
      title="Pull Requests"
      intro="When merging pull requests, you can allow any combination of merge commits, squashing, or rebasing. At least one option must be enabled."
      footer={<SaveButton enabled={requests.length > 0} saving={saving} onSave={() => void save()} />}
    >
      <SwitchRow
        label="Allow merge commits"
        description="Add all commits from the head branch to the base branch with a merge commit."
        checked={rules.allowMergeCommit}
        onChange={set("allowMergeCommit")}
        disabled={locked === "allowMergeCommit"}
      />
      {rules.allowMergeCommit && (
        <MessageRow label="Default commit message" description="Presented when merging a pull request with merge." choices={MERGE_MESSAGE_CHOICES} value={rules.mergeChoice} onChange={set("mergeChoice")} />
      )}
      <SwitchRow
        label="Allow squash merging"
        description="Combine all commits from the head branch into a single commit in the base branch."
        checked={rules.allowSquashMerge}
        onChange={set("allowSquashMerge")}
        disabled={locked === "allowSquashMerge"}
      />
      {rules.allowSquashMerge && (
        <MessageRow label="Default commit message" description="Presented when merging a pull request with squash." choices={SQUASH_MESSAGE_CHOICES} value={rules.squashChoice} onChange={set("squashChoice")} />
      )}
      <SwitchRow
        label="Allow rebase merging"
        description="Add all commits from the head branch onto the base branch individually."
        checked={rules.allowRebaseMerge}
        onChange={set("allowRebaseMerge")}
        disabled={locked === "allowRebaseMerge"}
      />
      <p className="px-4 py-3 text-[12px] text-muted-foreground">Control how and when users are prompted to update their branches if there are new changes available in the base branch.</p>
      <SwitchRow
        label="Always suggest updating pull request branches"
        description={<>Whenever there are new changes available in the base branch, present an &quot;update branch&quot; option in the pull request.</>}
        checked={rules.allowUpdateBranch}
        onChange={set("allowUpdateBranch")}
      />
      <p className="px-4 py-3 text-[12px] text-muted-foreground">You can allow setting pull requests to merge automatically once all required reviews and status checks have passed.</p>
      <SwitchRow label="Allow auto-merge" description="Waits for merge requirements to be met and then merges automatically." checked={rules.allowAutoMerge} onChange={set("allowAutoMerge")} />
      <p className="px-4 py-3 text-[12px] text-muted-foreground">After pull requests are merged, you can have head branches deleted automatically.</p>
      <SwitchRow
        label="Automatically delete head branches"
        description="Deleted branches will still be able to be restored."
        checked={rules.deleteBranchOnMerge}
        onChange={set("deleteBranchOnMerge")}
      />
    </SettingsCard>
  );
}

function MessageRow({
  label,
  description,
  choices,
  value,
  onChange,
}: {
  label: string;
  description: string;
  choices: MessageChoice[];
  value: string;
  onChange: (v: string) => void;
}) {
  const id = `message-${description.includes("squash") ? "squash" : "merge"}`;
  return (
    <Row label={label} description={description} htmlFor={id}>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)} className="h-8 rounded-md border border-input bg-background px-2 text-[12px]">
        {choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </Row>
  );
}

function CommitsCard({ repoPath, settings, reload }: { repoPath: string; settings: T.GithubRepoSettings; reload: () => Promise<void> }) {
  const [signoff, setSignoff] = useEdited(settings.webCommitSignoffRequired, (a, b) => a === b);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    try {
      await updateRepoSettings(repoPath, { web_commit_signoff_required: signoff });
      notifySuccess("Settings updated", "Commit settings saved.");
      await reload();
    } catch (error) {
      reportError("Failed to update settings", error);
    } finally {
      setSaving(false);
    }
  };
  return (
    <SettingsCard title="Commits" footer={<SaveButton enabled={signoff !== settings.webCommitSignoffRequired} saving={saving} onSave={() => void save()} />}>
      <SwitchRow
        label="Require contributors to sign off on web-based commits"
        description="Require collaborators to sign off on commits made through GitHub's web interface."
        checked={signoff}
        onChange={setSignoff}
      />
    </SettingsCard>
  );
}
