// The program's surroundings: the environment check, the install id and the usage ping.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";

export function healthCheck(): Promise<CommandValue<"health_check">> {
  return call("health_check");
}

export function installId(): Promise<string> {
  return call("get_install_id");
}

export function sendUsagePing(query: CommandArgs<"send_usage_ping">): Promise<null> {
  return call("send_usage_ping", query);
}
