import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { shortcutHint } from "@/lib/shortcuts/platform";
import { SHORTCUTS } from "./shortcutList";

export function ShortcutsCard() {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Keyboard Shortcuts</CardTitle>
      </CardHeader>
      <CardContent className="grid grid-cols-1 gap-4 md:grid-cols-2">
        {SHORTCUTS.map(([category, rows]) => (
          <div key={category} className="flex flex-col gap-1">
            <div className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{category}</div>
            {rows.map(([keys, action]) => (
              <div key={action} className="flex items-center gap-3 text-sm">
                <kbd className="min-w-20 shrink-0 whitespace-nowrap rounded border bg-muted px-1.5 py-0.5 text-center font-mono text-xs">{shortcutHint(keys)}</kbd>
                <span>{action}</span>
              </div>
            ))}
          </div>
        ))}
      </CardContent>
    </Card>
  );
}
