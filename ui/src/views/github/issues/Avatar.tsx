// A user's picture where GitHub gives a web address for it, else the login's first letter.

import { cn } from "@/lib/utils";
import { isWebUrl } from "../links";

export function Avatar({ login, url, size = "sm" }: { login: string; url?: string | null; size?: "sm" | "md" }) {
  const cls = size === "sm" ? "size-4" : "size-6";
  if (isWebUrl(url)) return <img src={url} alt="" title={login} className={cn(cls, "rounded-full")} />;
  return (
    <span title={login} className={cn(cls, "inline-flex items-center justify-center rounded-full bg-muted text-[9px] font-semibold uppercase")}>
      {login.charAt(0)}
    </span>
  );
}
