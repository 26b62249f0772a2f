// The welcome screen's credential panel: what Save does, apart from the screen.

export const AI_MODELS: readonly { value: string; label: string }[] = [
  { value: "claude-haiku-4-5", label: "Haiku 4.5 (fast, affordable)" },
  { value: "claude-sonnet-4-5", label: "Sonnet 4.5 (balanced)" },
  { value: "claude-sonnet-4-6", label: "Sonnet 4.6 (balanced, latest)" },
  { value: "claude-opus-4-5", label: "Opus 4.5 (powerful)" },
  { value: "claude-opus-4-6", label: "Opus 4.6 (most capable, latest)" },
];
export const DEFAULT_MODEL = "claude-haiku-4-5";

export const CREDENTIALS = [
  { key: "anthropicApiKey", label: "Anthropic Key", sample: "sk-ant-..." },
  { key: "githubAccessToken", label: "GitHub Token", sample: "ghp_..." },
] as const;
export type CredentialKey = (typeof CREDENTIALS)[number]["key"];

export interface SaveDeps {
  validate: (key: CredentialKey, value: string) => Promise<"valid" | "invalid" | "unknown">;
  set: (key: string, value: string) => Promise<unknown>;
}

export interface SaveOutcome {
  ok: boolean;
  line: string;
  /** The typed fields are emptied only when the credentials were written. */
  clearFields: boolean;
}

/**
 * Stores the model whatever happens; the typed credentials only when none of them is
 * refused, so a rejected token never leaves the other key half-saved.
 */
export async function saveCredentials(
  typed: Partial<Record<CredentialKey, string>>,
  model: string,
  deps: SaveDeps,
): Promise<SaveOutcome> {
  const entries = CREDENTIALS.map((c) => [c, (typed[c.key] ?? "").trim()] as const).filter(([, v]) => v !== "");
  const modelWrite = deps.set("anthropicModel", model);
  try {
    if (entries.length === 0) {
      await modelWrite;
      return { ok: true, line: "Settings saved", clearFields: false };
    }
    const answers = await Promise.all(entries.map(([c, v]) => deps.validate(c.key, v)));
    const rejected = entries.filter((_, i) => answers[i] === "invalid").map(([c]) => c.label);
    if (rejected.length > 0) {
      await modelWrite;
      return { ok: false, line: `Invalid: ${rejected.join(", ")} — check your credentials`, clearFields: false };
    }
    await Promise.all([modelWrite, ...entries.map(([c, v]) => deps.set(c.key, v))]);
    const unverified = answers.includes("unknown");
    return {
      ok: true,
      line: unverified ? "Credentials saved (some could not be verified — check network)" : "Credentials saved to global config",
      clearFields: true,
    };
  } catch (e) {
    // The model write may have failed first; nothing is left unobserved.
    modelWrite.catch(() => {});
    throw e;
  }
}
