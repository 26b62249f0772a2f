// The settings tab's General card: name (with its availability and the clone address it gives),
// description, website, template flag and the default branch.

import { Check, GitBranch, Loader2, Pencil, ArrowLeftRight } from "lucide-react";
import { useEffect, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Switch } from "@/components/ui/switch";
import { notifySuccess, notifyWarning, reportError } from "@/lib/errors";
import { isRepoNameAvailable, updateRepoSettings } from "@/data/repoSettings";
import type * as T from "@/lib/types";
import { DefaultBranchDialogs } from "./BranchDialogs";
import { Row, SaveButton, SettingsCard } from "./parts";
import { cloneAddress, findRepoRemoteUrl, renameOutcome, rewriteRemotes, type RemoteRewrite } from "./remotes";
import { generalFieldsOf, generalUpdates, repoNameError, websiteError, type GeneralFields } from "./rules";

type Availability = "idle" | "checking" | "available" | "taken" | "unknown";

export function GeneralCard({ repoPath, settings, reload }: { repoPath: string; settings: T.GithubRepoSettings; reload: () => Promise<void> }) {
  const stored = generalFieldsOf(settings);
  const [fields, setFields] = useState<GeneralFields>(stored);
  const [base, setBase] = useState<GeneralFields>(stored);
  const [saving, setSaving] = useState(false);
  const [remoteUrl, setRemoteUrl] = useState<string | null>(null);
  const [branchDialog, setBranchDialog] = useState<"rename" | "switch" | null>(null);

  // A change from outside resets the fields it touches; the others keep what the user typed.
  if (stored.name !== base.name || stored.description !== base.description || stored.homepage !== base.homepage || stored.isTemplate !== base.isTemplate) {
    const next = { ...fields };
    for (const key of ["name", "description", "homepage", "isTemplate"] as const) {
      if (stored[key] !== base[key]) (next as Record<string, unknown>)[key] = stored[key];
    }
    setBase(stored);
    setFields(next);
  }

  const fullName = settings.fullName;
  const owner = fullName.split("/")[0] ?? "";

  useEffect(() => {
    let live = true;
    findRepoRemoteUrl(repoPath, fullName)
      .then((url) => live && setRemoteUrl(url))
      .catch(() => live && setRemoteUrl(null));
    return () => {
      live = false;
    };
  }, [repoPath, fullName]);

  const nameError = repoNameError(fields.name, settings.name);
  const nameChanged = fields.name !== settings.name;
  const wanted = fields.name.trim();
  const needsCheck = nameChanged && nameError === null;
  const [checked, setChecked] = useState<{ name: string; free: boolean | null } | null>(null);
  useEffect(() => {
    if (!needsCheck) return;
    let live = true;
    const timer = setTimeout(() => {
      isRepoNameAvailable(repoPath, wanted)
        .then((free) => live && setChecked({ name: wanted, free }))
        .catch(() => live && setChecked({ name: wanted, free: null }));
    }, 500);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [repoPath, wanted, needsCheck]);
  const availability: Availability = !needsCheck
    ? "idle"
    : checked?.name !== wanted
      ? "checking"
      : checked.free === null
        ? "unknown"
        : checked.free
          ? "available"
          : "taken";

  const homepageError = websiteError(fields.homepage);
  const updates = generalUpdates(generalFieldsOf(settings), fields);
  const changed = Object.keys(updates).length > 0;
  const invalid = nameError !== null || homepageError !== null || (nameChanged && (availability === "checking" || availability === "taken"));

  const save = async () => {
    setSaving(true);
    try {
      let answer: T.GithubRepoSettings;
      try {
        answer = await updateRepoSettings(repoPath, updates);
      } catch (error) {
        reportError("Failed to update settings", error);
        return;
      }
      if ("name" in updates) {
        let rewrite: RemoteRewrite | null = null;
        try {
          rewrite = await rewriteRemotes(repoPath, fullName, answer.fullName);
          setRemoteUrl(await findRepoRemoteUrl(repoPath, answer.fullName));
        } catch {
          // the remotes could not be listed: the whole step failed, said below
        }
        const outcome = renameOutcome(answer.name, rewrite);
        (outcome.warning ? notifyWarning : notifySuccess)("Repository renamed", outcome.description);
      } else {
        notifySuccess("Settings updated", "General settings saved.");
      }
      await reload();
    } finally {
      setSaving(false);
    }
  };

  const set = <K extends keyof GeneralFields>(key: K, value: GeneralFields[K]) => setFields((f) => ({ ...f, [key]: value }));

  return (
    <SettingsCard title="General" footer={<SaveButton enabled={changed && !invalid} saving={saving} onSave={() => void save()} />}>
      <div className="space-y-1 px-4 py-3">
        <label htmlFor="repo-settings-name" className="text-[12px] font-medium">
          Repository name
        </label>
        <div className="relative max-w-sm">
          <Input
            id="repo-settings-name"
            value={fields.name}
            onChange={(e) => set("name", e.target.value)}
            className="h-8 pr-8 text-[12px]"
            aria-invalid={nameError !== null || availability === "taken"}
          />
          <span className="absolute right-2 top-1/2 -translate-y-1/2">
            {availability === "checking" && <Loader2 aria-label="Checking name" className="size-3.5 animate-spin text-muted-foreground" />}
            {availability === "available" && <Check aria-hidden className="size-3.5 text-green-600" />}
          </span>
        </div>
        {nameError && <p className="text-[11px] text-destructive">{nameError}</p>}
        {!nameError && availability === "taken" && <p className="text-[11px] text-destructive">This repository name is already taken</p>}
        {!nameError && availability === "available" && <p className="text-[11px] text-green-600">Name is available</p>}
        <p className="font-mono text-[11px] text-muted-foreground" data-testid="clone-preview">
          {cloneAddress(remoteUrl, owner, fields.name.trim() || settings.name)}
        </p>
      </div>
      <div className="space-y-1 px-4 py-3">
        <label htmlFor="repo-settings-description" className="text-[12px] font-medium">
          Description
        </label>
        <Input
          id="repo-settings-description"
          value={fields.description}
          placeholder="Short description of this repository"
          onChange={(e) => set("description", e.target.value)}
          className="h-8 text-[12px]"
        />
      </div>
      <div className="space-y-1 px-4 py-3">
        <label htmlFor="repo-settings-website" className="text-[12px] font-medium">
          Website
        </label>
        <Input
          id="repo-settings-website"
          value={fields.homepage}
          placeholder="https://..."
          onChange={(e) => set("homepage", e.target.value)}
          className="h-8 max-w-sm text-[12px]"
          aria-invalid={homepageError !== null}
        />
        {homepageError && <p className="text-[11px] text-destructive">{homepageError}</p>}
      </div>
      <Row label="Template repository" description="Make this repository available as a template.">
        <Switch aria-label="Template repository" checked={fields.isTemplate} onCheckedChange={(on) => set("isTemplate", on)} />
      </Row>
      <Row label="Default branch">
        <div className="flex items-center gap-1">
          <Badge className="gap-1 font-mono text-[11px]">
            <GitBranch className="size-3" />
            {settings.defaultBranch}
          </Badge>
          <Button variant="ghost" size="icon-sm" title="Rename default branch" aria-label="Rename default branch" onClick={() => setBranchDialog("rename")}>
            <Pencil />
          </Button>
          <Button variant="ghost" size="icon-sm" title="Switch default branch" aria-label="Switch default branch" onClick={() => setBranchDialog("switch")}>
            <ArrowLeftRight />
          </Button>
        </div>
      </Row>
      <DefaultBranchDialogs repoPath={repoPath} settings={settings} open={branchDialog} onClose={() => setBranchDialog(null)} reload={reload} />
    </SettingsCard>
  );
}
