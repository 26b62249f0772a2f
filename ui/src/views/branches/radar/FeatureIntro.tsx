import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";

export interface FeatureIntroProps {
  icon: ReactNode;
  title: string;
  lead: string;
  features: string[];
  action: { label: string; title?: string; onClick: () => void };
  skip?: { checked: boolean; onChange: (checked: boolean) => void };
}

/** The screen a feature view shows before its first scan. */
export function FeatureIntro({ icon, title, lead, features, action, skip }: FeatureIntroProps) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-6 text-center text-[12px]">
      <div className="flex size-12 items-center justify-center rounded-full bg-primary/10 text-primary">{icon}</div>
      <h3 className="text-[15px] font-semibold">{title}</h3>
      <p className="max-w-[320px] text-muted-foreground">{lead}</p>
      <ul className="max-w-[320px] space-y-1.5 text-left">
        {features.map((f) => (
          <li key={f} className="flex gap-2">
            <span className="mt-1.5 size-1.5 shrink-0 rounded-full bg-primary" />
            <span>{f}</span>
          </li>
        ))}
      </ul>
      <Button size="sm" title={action.title} onClick={action.onClick}>
        {action.label}
      </Button>
      {skip && (
        <label className="flex items-center gap-1.5 text-muted-foreground">
          <input type="checkbox" checked={skip.checked} onChange={(e) => skip.onChange(e.target.checked)} className="size-3.5" />
          Don&apos;t show this again
        </label>
      )}
    </div>
  );
}
