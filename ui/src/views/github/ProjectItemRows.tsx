import { openUrl } from "@/lib/ipc";
import type * as T from "@/lib/types";

import { isWebUrl } from "./links";

/**
 * The projects an issue or pull request is in, each opening its project's page; `empty` when there are none.
 * With `error` (the projects could not be read), that reason stands where they would be: never "none".
 */
export function ProjectItemRows({ items, empty, error }: { items: readonly T.ProjectItem[]; empty: React.ReactNode; error?: string | null }) {
  if (error) {
    return (
      <div role="alert" className="text-destructive">
        {error}
      </div>
    );
  }
  if (items.length === 0) return <>{empty}</>;
  return items.map((item) => (
    <button
      type="button"
      key={item.itemId}
      className="flex w-full items-center justify-between gap-2 text-left hover:underline"
      onClick={() => isWebUrl(item.projectUrl) && void openUrl(item.projectUrl).catch(() => {})}
    >
      <span className="truncate">{item.projectTitle}</span>
      {item.status && <span className="text-muted-foreground">{item.status}</span>}
    </button>
  ));
}
