// The state of one configuration row: which editor is open and on which scope, the typed text,
// the revealed secret, and the writes (each reloads the settings and tells the repository views).

import { useRef, useState, type FocusEvent } from "react";
import { toast } from "sonner";
import { addToConfigArray, removeFromConfigArray, setConfigValue, unmaskedConfigValue, unsetConfigValue, validateCredential } from "@/data/settingsView";
import { reportError } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import type { ConfigDetail } from "@/lib/types";
import { canSave, checkedBeforeSaving, initialEditText, keyLabel, writesGlobal, type Scope } from "../rules";
import { useSecretReveal } from "../secret";

export type Editing = { kind: "none" } | { kind: "string"; scope: Scope } | { kind: "array"; scope: Scope };

function afterWrite(repoPath: string | null, reload: () => void): void {
  reload();
  if (repoPath) void announceRefresh(repoPath, "mutation", ["sidebar-core", "status"]);
}

export function useConfigEntry(entry: ConfigDetail, repoPath: string | null, reload: () => void) {
  const label = keyLabel(entry.key);
  const isArray = entry.type === "array";
  const [editing, setEditing] = useState<Editing>({ kind: "none" });
  const [text, setText] = useState("");
  const [showTyped, setShowTyped] = useState(false);
  const [busy, setBusy] = useState(false);
  const secret = useSecretReveal();
  const rowRef = useRef<HTMLDivElement>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const path = repoPath ?? "";

  const startEditing = (scope: Scope) => {
    secret.hide();
    if (isArray) {
      setText("");
      setEditing({ kind: "array", scope });
      return;
    }
    setText(initialEditText(entry));
    setShowTyped(false);
    setEditing({ kind: "string", scope });
    window.setTimeout(() => fieldRef.current?.focus(), 50);
  };

  const stopEditing = () => {
    setEditing({ kind: "none" });
    setText("");
    setShowTyped(false);
    secret.hide();
  };

  const clear = async (scope: Scope) => {
    setBusy(true);
    try {
      await unsetConfigValue(path, entry.key, writesGlobal(scope));
      toast("Cleared", { description: `${label} ${scope} value removed` });
      secret.hide();
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const save = async (scope: Scope) => {
    const value = text.trim();
    if (!canSave(entry.key, entry.isCredential, value, busy)) return;
    setBusy(true);
    try {
      if (checkedBeforeSaving(entry.key)) {
        const status = await validateCredential(entry.key, value);
        if (status === "invalid") {
          reportError("Invalid credential", `The ${label} was rejected by the API. Please check the value and try again.`);
          return;
        }
        if (status === "unknown") {
          toast("Saved (unverified)", { description: `${label} saved but could not be verified — check your network connection.` });
        }
      }
      await setConfigValue(path, entry.key, value, writesGlobal(scope));
      toast("Saved", { description: `${label} updated (${scope})` });
      stopEditing();
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const addElement = async (scope: Scope) => {
    const value = text.trim();
    if (value === "" || busy) return;
    setBusy(true);
    try {
      await addToConfigArray(path, entry.key, value, writesGlobal(scope));
      toast("Added", { description: `"${value}" added to ${label}` });
      setText("");
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const removeElement = async (value: string, scope: Scope) => {
    setBusy(true);
    try {
      await removeFromConfigArray(path, entry.key, value, writesGlobal(scope));
      toast("Removed", { description: `"${value}" removed from ${label}` });
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const toggleReveal = () => {
    if (secret.revealed !== null) {
      secret.hide();
      return;
    }
    secret
      .reveal(() => unmaskedConfigValue(path, entry.key))
      .catch(() => reportError("Error", "Could not reveal value"));
  };

  // A revealed secret goes back behind its mask as soon as the row is left.
  const leaveRow = (e: FocusEvent<HTMLDivElement>) => {
    if (!rowRef.current?.contains(e.relatedTarget as Node | null)) secret.hide();
  };

  return {
    editing,
    setEditing,
    text,
    setText,
    showTyped,
    setShowTyped,
    busy,
    secret,
    rowRef,
    fieldRef,
    startEditing,
    stopEditing,
    clear,
    save,
    addElement,
    removeElement,
    toggleReveal,
    leaveRow,
  };
}
