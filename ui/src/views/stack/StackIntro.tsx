// The stack view with no stacks yet: what a stack is, and the way to make one.

import { Layers, Plus } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";

export function StackIntro({ errorBox, onCreate }: { errorBox: ReactNode; onCreate: () => void }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center text-sm">
      <Layers className="size-8 text-muted-foreground" />
      <div className="font-semibold">Stacked branches</div>
      <p className="max-w-md text-muted-foreground">
        A stack is a chain of branches that build on each other. When you update any branch, Stack automatically rebases
        everything above it.
      </p>
      {errorBox}
      <Button variant="brand" size="sm" onClick={onCreate}>
        <Plus className="size-3.5" />
        Create a Stack
      </Button>
    </div>
  );
}
