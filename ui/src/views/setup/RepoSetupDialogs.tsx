import { useEffect, useState } from "react";
import { toast } from "sonner";
import { listen, type Unlisten } from "@/lib/ipc";
import { CloneDialog, type CloneTab } from "./CloneDialog";
import { CreateLocalDialog } from "./CreateLocalDialog";
import { CreateRemoteDialog } from "./CreateRemoteDialog";

interface Props {
  /** Opens a repository tab; every dialog that succeeds ends here. */
  openTab: (path: string) => void;
}

type Open = { kind: "clone"; tab: CloneTab } | { kind: "local" } | { kind: "remote" } | null;

/** The set-up dialogs, opened by the welcome choices, the new-tab menu and the menu bar. */
export function RepoSetupDialogs({ openTab }: Props) {
  const [open, setOpen] = useState<Open>(null);
  const [cloneTab, setCloneTab] = useState<CloneTab>("github");
  // Kept between openings, until a stored default replaces it.
  const [parent, setParent] = useState("");

  useEffect(() => {
    let alive = true;
    const unlisteners: Unlisten[] = [];
    const keep = (p: Promise<Unlisten>) => p.then((u) => (alive ? unlisteners.push(u) : u()), () => {});
    keep(
      listen("open-clone-dialog", ({ payload }) => {
        const tab: CloneTab = (payload as { tab?: unknown } | null)?.tab === "url" ? "url" : "github";
        setCloneTab(tab);
        setOpen({ kind: "clone", tab });
      }),
    );
    keep(listen("open-create-local-repo", () => setOpen({ kind: "local" })));
    keep(listen("open-create-remote-repo", () => setOpen({ kind: "remote" })));
    return () => {
      alive = false;
      for (const u of unlisteners.splice(0)) u();
    };
  }, []);

  return (
    <>
      <CloneDialog
        open={open?.kind === "clone"}
        tab={cloneTab}
        onOpenChange={(o) => !o && setOpen(null)}
        parent={parent}
        onParentChange={setParent}
        onCloned={(path, message) => {
          setOpen(null);
          openTab(path);
          toast(message.title, { description: message.description });
        }}
      />
      <CreateRemoteDialog
        open={open?.kind === "remote"}
        onOpenChange={(o) => !o && setOpen(null)}
        parent={parent}
        onParentChange={setParent}
        onOpenClone={openTab}
      />
      <CreateLocalDialog
        open={open?.kind === "local"}
        onOpenChange={(o) => !o && setOpen(null)}
        parent={parent}
        onParentChange={setParent}
        onCreated={(path) => {
          setOpen(null);
          openTab(path);
          toast("Repository created", { description: path });
        }}
      />
    </>
  );
}
