// The settings tab's danger zone: visibility, archiving, transfer and deletion. Each step opens a
// dialog that says what it will do and goes ahead only once the repository's full name is typed.

import { useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { notifySuccess, reportError } from "@/lib/errors";
import { deleteGithubRepository, updateRepoSettings } from "@/data/repoSettings";
import type * as T from "@/lib/types";
import { Row, SettingsCard } from "./parts";
import { confirmationMatches, confirmPrompt, dangerTexts, type DangerAction } from "./rules";
import { TransferDialog } from "./TransferDialog";

export function DangerZone({ repoPath, settings, reload }: { repoPath: string; settings: T.GithubRepoSettings; reload: () => Promise<void> }) {
  const [open, setOpen] = useState<DangerAction | null>(null);
  const close = () => setOpen(null);
  const button = (action: DangerAction, label: string) => (
    <Button variant="outline" size="sm" className="border-destructive/50 text-destructive hover:bg-destructive hover:text-destructive-foreground" onClick={() => setOpen(action)}>
      {label}
    </Button>
  );

  return (
    <SettingsCard title="Danger Zone" danger>
      <Row label="Change repository visibility" description={settings.private ? "Currently private." : "Currently public."}>
        {button("visibility", "Change visibility")}
      </Row>
      {settings.archived ? (
        <Row label="Unarchive this repository" description="Make this repository writable again.">
          {button("archive", "Unarchive")}
        </Row>
      ) : (
        <Row label="Archive this repository" description="Mark as read-only and hide from search.">
          {button("archive", "Archive")}
        </Row>
      )}
      <Row label="Transfer ownership" description="Transfer to another user or organization.">
        {button("transfer", "Transfer")}
      </Row>
      <Row label="Delete this repository" description="Once deleted, there is no going back.">
        {button("delete", "Delete repository")}
      </Row>

      {open === "visibility" && (
        <ConfirmByName
          settings={settings}
          action="visibility"
          onClose={close}
          run={async () => {
            const visibility = settings.private ? "public" : "private";
            try {
              await updateRepoSettings(repoPath, { visibility });
            } catch (error) {
              reportError("Failed to change visibility", error);
              return false;
            }
            notifySuccess("Visibility changed", `Repository is now ${visibility}.`);
            await reload();
            return true;
          }}
        />
      )}
      {open === "archive" && (
        <ConfirmByName
          settings={settings}
          action="archive"
          onClose={close}
          run={async () => {
            try {
              await updateRepoSettings(repoPath, { archived: !settings.archived });
            } catch (error) {
              reportError("Failed to update archive status", error);
              return false;
            }
            if (settings.archived) notifySuccess("Repository unarchived", "Repository is now writable.");
            else notifySuccess("Repository archived", "Repository is now read-only.");
            await reload();
            return true;
          }}
        />
      )}
      {open === "delete" && (
        <ConfirmByName
          settings={settings}
          action="delete"
          onClose={close}
          run={async (typed) => {
            try {
              await deleteGithubRepository(repoPath, typed);
            } catch (error) {
              reportError("Failed to delete repository", error);
              return false;
            }
            notifySuccess("Repository deleted", `${settings.fullName} has been permanently deleted.`);
            return true;
          }}
        />
      )}
      {open === "transfer" && <TransferDialog repoPath={repoPath} settings={settings} onClose={close} reload={reload} />}
    </SettingsCard>
  );
}

/** The field in which the full name is typed before a step that cannot be undone. */
export function ConfirmNameField({ fullName, value, onChange, disabled }: { fullName: string; value: string; onChange: (v: string) => void; disabled?: boolean }) {
  return (
    <div className="space-y-1">
      <label htmlFor="danger-confirm-name" className="text-[12px]">
        {confirmPrompt(fullName)}
      </label>
      <Input
        id="danger-confirm-name"
        value={value}
        placeholder={fullName}
        onChange={(e) => onChange(e.target.value)}
        disabled={disabled}
        autoComplete="off"
        spellCheck={false}
        className="h-8 font-mono text-[12px]"
      />
    </div>
  );
}

function ConfirmByName({
  settings,
  action,
  onClose,
  run,
  children,
}: {
  settings: T.GithubRepoSettings;
  action: Exclude<DangerAction, "transfer">;
  onClose: () => void;
  /** True when the step succeeded (the dialog then closes). */
  run: (typed: string) => Promise<boolean>;
  children?: ReactNode;
}) {
  const texts = dangerTexts(action, settings);
  const [typed, setTyped] = useState("");
  const [running, setRunning] = useState(false);
  const go = async () => {
    setRunning(true);
    try {
      if (await run(typed)) onClose();
    } finally {
      setRunning(false);
    }
  };
  return (
    <Dialog open onOpenChange={(o) => !o && !running && onClose()}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>{texts.title}</DialogTitle>
          <DialogDescription>{texts.body}</DialogDescription>
        </DialogHeader>
        {children}
        <ConfirmNameField fullName={settings.fullName} value={typed} onChange={setTyped} disabled={running} />
        <DialogFooter>
          <Button variant="outline" size="sm" onClick={onClose} disabled={running}>
            Cancel
          </Button>
          <Button variant="destructive" size="sm" disabled={running || !confirmationMatches(typed, settings.fullName)} onClick={() => void go()}>
            {texts.confirm}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
