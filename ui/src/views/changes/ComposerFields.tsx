import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Textarea } from "@/components/ui/textarea";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { shortcutHint } from "@/lib/shortcuts";

const GUIDE_COLUMN = 72;

interface MessageBodyProps {
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
  textareaRef: React.RefObject<HTMLTextAreaElement | null>;
}

/** The body field with its 72-column guide, which scrolls sideways with the text. */
export function MessageBody({ value, onChange, disabled, textareaRef }: MessageBodyProps) {
  const [scrollLeft, setScrollLeft] = useState(0);
  // The textarea's left padding (px-2.5) plus 72 monospace columns.
  const guideLeft = `calc(0.625rem + ${GUIDE_COLUMN}ch - ${scrollLeft}px)`;
  return (
    <div className="relative min-h-0 flex-1 overflow-hidden rounded-md font-mono text-xs">
      <Textarea
        ref={textareaRef}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onScroll={(e) => setScrollLeft(e.currentTarget.scrollLeft)}
        disabled={disabled}
        aria-label="Description"
        placeholder="Describe your changes in detail (optional)"
        wrap="off"
        autoCapitalize="off"
        autoCorrect="off"
        autoComplete="off"
        spellCheck={false}
        className="h-full min-h-0 resize-none font-mono text-xs"
      />
      {/* A plain line: text past it is a matter of style, not an error, so nothing is tinted. */}
      <div
        aria-hidden
        data-testid="wrap-guide"
        className="pointer-events-none absolute inset-y-px w-px bg-muted-foreground/30"
        style={{ left: guideLeft }}
      />
      <div
        aria-hidden
        className="pointer-events-none absolute bottom-1 right-2 text-right font-sans text-[10px] leading-tight text-muted-foreground/70"
      >
        <div>Wrap lines at 72 chars</div>
        <div>
          Explain <em>why</em>, not <em>what</em>
        </div>
      </div>
    </div>
  );
}

interface ActionButtonProps {
  tooltip: string;
  hint: string;
  variant: "outline" | "brand";
  disabled: boolean;
  onClick: () => void;
  children: React.ReactNode;
}

export function ActionButton({ tooltip, hint, variant, disabled, onClick, children }: ActionButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        {/* A disabled button takes no pointer events; the wrapper still shows the tooltip. */}
        <span className="flex">
          <Button variant={variant} size="sm" disabled={disabled} onClick={onClick} className="h-7 flex-1 text-xs">
            {children}
          </Button>
        </span>
      </TooltipTrigger>
      <TooltipContent>
        {tooltip}
        <span className="ml-2 text-muted-foreground">{shortcutHint(hint)}</span>
      </TooltipContent>
    </Tooltip>
  );
}
