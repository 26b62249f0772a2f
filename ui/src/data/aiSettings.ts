// The calls of the AI settings: configuration entries and credentials, AI usage and prices,
// and the system prompts with their trial runs. A credential passes through here in the clear
// (to be checked, written or revealed) and is never logged: these calls bypass the mutation
// wrapper, whose debug-log lines carry the arguments.

import { call, type CommandValue } from "@/lib/ipc";
import type { PricingOverride } from "@/lib/types";

export function configEntries(repoPath: string): Promise<CommandValue<"get_config_detailed">> {
  return call("get_config_detailed", { repoPath });
}

export function validateCredential(key: string, value: string): Promise<CommandValue<"validate_credential">> {
  return call("validate_credential", { key, value });
}

export function setConfigValue(repoPath: string, key: string, value: string, global: boolean): Promise<unknown> {
  return call("set_config_value", { repoPath, key, value, global });
}

export function unsetConfigValue(repoPath: string, key: string, global: boolean): Promise<unknown> {
  return call("unset_config_value", { repoPath, key, global });
}

/** The stored value in the clear; only ever asked for by an explicit click. */
export function unmaskedConfigValue(repoPath: string, key: string): Promise<string | null> {
  return call("get_config_value_unmasked", { repoPath, key }) as Promise<string | null>;
}

export function tokenUsage(): Promise<CommandValue<"get_token_usage">> {
  return call("get_token_usage");
}

export function resetTokenUsage(): Promise<unknown> {
  return call("reset_token_usage");
}

export function pricingOverrides(): Promise<CommandValue<"get_pricing_overrides">> {
  return call("get_pricing_overrides");
}

export function setPricingOverride(model: string, price: PricingOverride): Promise<unknown> {
  return call("set_pricing_override", { model, ...price });
}

export function deletePricingOverride(model: string): Promise<unknown> {
  return call("delete_pricing_override", { model });
}

export function defaultPrompts(): Promise<CommandValue<"get_default_prompts">> {
  return call("get_default_prompts");
}

export function testCustomPrompt(repoPath: string, feature: string, promptText: string): Promise<string> {
  return call("test_custom_prompt", { repoPath, feature, promptText });
}
