import { Copy, Eye, EyeOff, KeyRound } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { Textarea } from "@/components/ui/textarea";
import { addSshKeyToAgent, addSshKeyToGithub, generateSshKey, gitIdentity, sshKeys, testSshGithub } from "@/data/gitSettings";
import { errorMessage, reportError } from "@/lib/errors";
import type { SshKey } from "@/lib/types";
import { generatedKeyText, generateRequest, githubKeyTitle, keyFilenameProblem, keyPath, type GeneratorForm, type SshKeyType } from "./model";
import { SettingsCard, ToneBadge } from "./parts";

const EMPTY_FORM: GeneratorForm = { keyType: "ed25519", email: "", passphrase: "", filename: "" };

function copyText(text: string): void {
  void navigator.clipboard?.writeText(text).then(
    () => toast("Copied to clipboard"),
    () => {},
  );
}

/** The SSH keys in ~/.ssh and the agent, their agent and GitHub state, and making a new one. */
export function SshKeysCard({ repoPath }: { repoPath: string | null }) {
  const [keys, setKeys] = useState<SshKey[] | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [showForm, setShowForm] = useState(false);
  const [form, setForm] = useState<GeneratorForm>(EMPTY_FORM);
  const [reveal, setReveal] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [generated, setGenerated] = useState<SshKey | null>(null);
  const [testing, setTesting] = useState(false);
  const [test, setTest] = useState<{ ok: boolean; text: string } | null>(null);
  const loadNo = useRef(0);

  useEffect(() => {
    const no = ++loadNo.current;
    sshKeys(repoPath).then(
      (list) => no === loadNo.current && setKeys(list),
      () => no === loadNo.current && setKeys([]),
    );
    gitIdentity(repoPath).then(
      (id) => {
        if (no === loadNo.current && id.email) setForm((f) => (f.email ? f : { ...f, email: id.email }));
      },
      () => {},
    );
  }, [repoPath]);

  const mark = (fingerprint: string, change: Partial<SshKey>) =>
    setKeys((list) => list?.map((k) => (k.fingerprint === fingerprint ? { ...k, ...change } : k)) ?? list);

  const withBusy = async (id: string, run: () => Promise<void>) => {
    if (busy.has(id)) return;
    setBusy((s) => new Set(s).add(id));
    try {
      await run();
    } finally {
      setBusy((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }
  };

  const addToAgent = (key: SshKey, path: string) =>
    withBusy(`agent:${key.fingerprint}`, async () => {
      try {
        await addSshKeyToAgent(path);
        mark(key.fingerprint, { inAgent: true });
        toast("Key added to SSH agent");
      } catch (error) {
        reportError("Failed to add to agent", error);
      }
    });

  const addToGithub = (key: SshKey, publicKey: string) =>
    withBusy(`github:${key.fingerprint}`, async () => {
      try {
        await addSshKeyToGithub(repoPath, publicKey, githubKeyTitle(key));
        mark(key.fingerprint, { onGithub: true });
        toast("SSH key added to GitHub");
      } catch (error) {
        reportError("Failed to add to GitHub", error);
      }
    });

  const generate = async () => {
    if (generating) return;
    const request = generateRequest(form);
    if (!request.ok) {
      reportError(request.error);
      return;
    }
    setGenerating(true);
    try {
      const key = await generateSshKey(request.args);
      setKeys((list) => [...(list ?? []), key]);
      setGenerated(key);
      toast("SSH key generated", { description: key.path });
    } catch (error) {
      reportError("Failed to generate key", error);
    } finally {
      setGenerating(false);
    }
  };

  // The passphrase is held only while the form is open (key type and email stay).
  const closeForm = () => {
    setGenerated(null);
    setShowForm(false);
    setReveal(false);
    setForm((f) => ({ ...f, passphrase: "", filename: "" }));
  };

  const runTest = async () => {
    if (testing) return;
    setTesting(true);
    try {
      const user = await testSshGithub();
      setTest({ ok: true, text: `Authenticated as ${user}` });
    } catch (error) {
      setTest({ ok: false, text: errorMessage(error) });
    } finally {
      setTesting(false);
    }
  };

  const filenameProblem = keyFilenameProblem(form.filename);

  return (
    <SettingsCard title="SSH Keys" description="Manage SSH keys for git authentication.">
      {keys === null ? (
        <Spinner label="Loading SSH keys" />
      ) : keys.length === 0 ? (
        <p className="text-muted-foreground">No SSH keys found in ~/.ssh or SSH agent.</p>
      ) : (
        <ul className="space-y-2" aria-label="SSH keys">
          {keys.map((key) => {
            const path = keyPath(key);
            return (
              <li key={key.fingerprint} className="rounded-md border border-border p-2" aria-label={key.filename || "Unknown key"}>
                <div className="flex flex-wrap items-center gap-2">
                  <KeyRound className="size-3.5 text-muted-foreground" />
                  <span className="font-medium">{key.filename || "Unknown key"}</span>
                  <span className="text-muted-foreground">{key.keyType.toUpperCase()}</span>
                  {key.bits !== null && <span className="text-muted-foreground">{key.bits}-bit</span>}
                </div>
                <div className="mt-1 truncate font-mono text-[11px] text-muted-foreground">{key.fingerprint}</div>
                <div className="mt-1.5 flex flex-wrap items-center gap-1.5">
                  {key.inAgent ? (
                    <ToneBadge tone="green">In agent</ToneBadge>
                  ) : path ? (
                    <Button
                      size="sm"
                      variant="outline"
                      className="h-6 px-2 text-[11px]"
                      disabled={busy.has(`agent:${key.fingerprint}`)}
                      onClick={() => void addToAgent(key, path)}
                    >
                      Add to agent
                    </Button>
                  ) : (
                    <ToneBadge tone="grey">Agent only</ToneBadge>
                  )}
                  {key.onGithub === true && <ToneBadge tone="blue">On GitHub</ToneBadge>}
                  {key.onGithub === false && key.publicKey && (
                    <Button
                      size="sm"
                      variant="outline"
                      className="h-6 px-2 text-[11px]"
                      disabled={busy.has(`github:${key.fingerprint}`)}
                      onClick={() => void addToGithub(key, key.publicKey!)}
                    >
                      Add to GitHub
                    </Button>
                  )}
                  {key.publicKey && (
                    <Button size="sm" variant="ghost" className="h-6 px-2 text-[11px]" onClick={() => copyText(key.publicKey!)}>
                      <Copy /> Copy public key
                    </Button>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}

      <div className="flex flex-wrap items-center gap-2">
        <Button
          size="sm"
          variant="outline"
          onClick={() => {
            if (generated || showForm) closeForm();
            else setShowForm(true);
          }}
        >
          Generate New Key
        </Button>
        <Button size="sm" variant="outline" disabled={testing} onClick={() => void runTest()}>
          {testing ? "Testing…" : "Test GitHub SSH"}
        </Button>
        {test && (
          <span role="status" className={test.ok ? "text-green-600 dark:text-green-400" : "text-destructive"}>
            {test.text}
          </span>
        )}
      </div>

      {generated ? (
        <div className="space-y-2 rounded-md border border-border p-3" role="region" aria-label="Generated key">
          <div className="font-medium text-green-600 dark:text-green-400">Key generated successfully</div>
          <div className="flex items-center justify-between">
            <span className="font-medium">Public key</span>
            {generated.publicKey && (
              <Button size="sm" variant="ghost" className="h-6 px-2 text-[11px]" onClick={() => copyText(generated.publicKey!)}>
                <Copy /> Copy
              </Button>
            )}
          </div>
          <Textarea readOnly aria-label="Public key" value={generated.publicKey ?? ""} className="min-h-16 font-mono text-[11px]" />
          <p className="text-muted-foreground">{generatedKeyText(generated)}</p>
          <Button size="sm" onClick={closeForm}>
            Done
          </Button>
        </div>
      ) : (
        showForm && (
          <form
            className="space-y-2.5 rounded-md border border-border p-3"
            aria-label="Generate SSH key"
            onSubmit={(e) => {
              e.preventDefault();
              void generate();
            }}
          >
            <label className="block space-y-1">
              <span className="font-medium">Key type</span>
              <select
                className="block h-7 w-full rounded-sm border border-input bg-background px-2 text-xs"
                value={form.keyType}
                onChange={(e) => setForm({ ...form, keyType: e.target.value as SshKeyType })}
              >
                <option value="ed25519">Ed25519 (recommended)</option>
                <option value="rsa">RSA (4096-bit)</option>
              </select>
            </label>
            <label className="block space-y-1">
              <span className="font-medium">Email</span>
              <Input
                className="h-7 text-xs"
                placeholder="you@example.com"
                value={form.email}
                onChange={(e) => setForm({ ...form, email: e.target.value })}
              />
            </label>
            <div className="space-y-1">
              <label htmlFor="ssh-key-passphrase" className="font-medium">
                Passphrase <span className="font-normal text-muted-foreground">(optional)</span>
              </label>
              <div className="flex items-center gap-1">
                <Input
                  id="ssh-key-passphrase"
                  type={reveal ? "text" : "password"}
                  autoComplete="new-password"
                  className="h-7 text-xs"
                  placeholder="Optional passphrase"
                  value={form.passphrase}
                  onChange={(e) => setForm({ ...form, passphrase: e.target.value })}
                />
                <button
                  type="button"
                  aria-label={reveal ? "Hide passphrase" : "Show passphrase"}
                  className="inline-flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent [&_svg]:size-3.5"
                  onClick={() => setReveal((r) => !r)}
                >
                  {reveal ? <EyeOff /> : <Eye />}
                </button>
              </div>
            </div>
            <label className="block space-y-1">
              <span className="font-medium">
                Filename <span className="font-normal text-muted-foreground">(optional)</span>
              </span>
              <Input
                className="h-7 font-mono text-xs"
                placeholder={`id_${form.keyType}_korvane`}
                aria-invalid={filenameProblem !== null}
                value={form.filename}
                onChange={(e) => setForm({ ...form, filename: e.target.value })}
              />
              {filenameProblem && <span className="text-destructive">{filenameProblem}</span>}
            </label>
            <div className="flex gap-2">
              <Button type="submit" size="sm" disabled={generating || form.email.trim() === "" || filenameProblem !== null}>
                {generating ? "Generating…" : "Generate"}
              </Button>
              <Button type="button" size="sm" variant="ghost" onClick={closeForm}>
                Cancel
              </Button>
            </div>
          </form>
        )
      )}
    </SettingsCard>
  );
}
