import * as ContextMenuPrimitive from "@radix-ui/react-context-menu";
import * as React from "react";
import { cn } from "@/lib/utils";
import { menuContentClass, menuDestructiveClass, menuItemClass, menuSeparatorClass, menuShortcutClass } from "./menu-styles";

export const ContextMenu = ContextMenuPrimitive.Root;
export const ContextMenuTrigger = ContextMenuPrimitive.Trigger;

export function ContextMenuContent({ className, ...props }: React.ComponentProps<typeof ContextMenuPrimitive.Content>) {
  return (
    <ContextMenuPrimitive.Portal>
      <ContextMenuPrimitive.Content collisionPadding={8} className={cn(menuContentClass, className)} {...props} />
    </ContextMenuPrimitive.Portal>
  );
}

interface ItemProps extends React.ComponentProps<typeof ContextMenuPrimitive.Item> {
  destructive?: boolean;
}

export function ContextMenuItem({ className, destructive, ...props }: ItemProps) {
  return (
    <ContextMenuPrimitive.Item
      className={cn(menuItemClass, destructive && menuDestructiveClass, className)}
      {...props}
    />
  );
}

export function ContextMenuSeparator({ className, ...props }: React.ComponentProps<typeof ContextMenuPrimitive.Separator>) {
  return <ContextMenuPrimitive.Separator className={cn(menuSeparatorClass, className)} {...props} />;
}

export function ContextMenuShortcut({ className, ...props }: React.ComponentProps<"span">) {
  return <span className={cn(menuShortcutClass, className)} {...props} />;
}
