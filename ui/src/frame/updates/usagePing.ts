// The anonymous usage ping, once per start of the main window, unless the user switched it
// off ("korvane:telemetry", on when absent).

import { uiLog } from "@/lib/errors";
import type { OsInfo } from "@/lib/ipc";
import { readFlag } from "@/lib/storage";
import type { HealthReport } from "@/lib/types";

export const TELEMETRY_KEY = "korvane:telemetry";

export interface PingQuery {
  v: string;
  os: string;
  osv: string;
  arch: string;
  lang: string;
  features: string;
  client: string;
  env: string;
  id: string;
}

/** What the ping needs of the page's surroundings (the real ones in the app, stand-ins in tests). */
export interface PingDeps {
  healthCheck: () => Promise<HealthReport>;
  osInfo: () => Promise<OsInfo>;
  installId: () => Promise<string>;
  send: (query: PingQuery) => Promise<unknown>;
  /** The webview's own language, when it has one. */
  browserLanguage: () => string | undefined;
}

/** "ai_ant" with an Anthropic key, then "gh" with a GitHub token. */
export function pingFeatures(report: HealthReport): string[] {
  const features: string[] = [];
  if (report.anthropic.configured) features.push("ai_ant");
  if (report.github.configured) features.push("gh");
  return features;
}

/**
 * Sends the ping for `version`, or nothing when the switch is off. A failing install id or
 * OS query rejects (the page's handler of unhandled rejections records it); a failing
 * request is ignored.
 */
export async function sendUsagePing(version: string, features: string[] | undefined, deps: PingDeps): Promise<void> {
  if (!readFlag(TELEMETRY_KEY, true)) {
    uiLog("pulse", "Skipped — telemetry disabled");
    return;
  }
  const os = await deps.osInfo();
  const id = await deps.installId();
  const v = version;
  const osType = os.type.toLowerCase();
  const lang = os.locale ?? deps.browserLanguage() ?? "unknown";
  const featureText = features && features.length > 0 ? features.join(",") : "none";
  uiLog("pulse", "Sending telemetry ping", {
    v,
    os: osType,
    osv: os.version,
    arch: os.arch,
    lang,
    features: featureText,
    env: "prod",
    id,
  });
  const query: PingQuery = {
    v,
    os: osType,
    osv: os.version,
    arch: os.arch,
    lang,
    features: featureText,
    client: "app",
    env: "prod",
    id,
  };
  await deps.send(query).catch(() => {});
}

/** The whole start-up step: the health check names the features, then the ping goes out. */
export async function runUsagePing(version: string, deps: PingDeps): Promise<void> {
  let features: string[] | undefined;
  try {
    features = pingFeatures(await deps.healthCheck());
  } catch {
    features = undefined;
  }
  await sendUsagePing(version, features, deps);
}
