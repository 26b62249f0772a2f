import { Fragment } from "react";
import { Divider, IconButton } from "./IconButton";
import type { CollapsibleId } from "./overflow";
import { OverflowMenu } from "./OverflowMenu";
import type { ViewAction } from "./viewActions";

/** The view buttons that fit, then the "…" menu holding those that do not. */
export function ViewButtons({ actions, hidden }: { actions: readonly ViewAction[]; hidden: ReadonlySet<CollapsibleId> }) {
  const shown = actions.filter((a) => !hidden.has(a.id));
  const inMenu = actions.filter((a) => hidden.has(a.id));
  return (
    <>
      {shown.map((action) => (
        <Fragment key={action.id}>
          {/* The theme switch is the first to go, and the menu button takes its place. */}
          {action.id === "theme" && <Divider />}
          <IconButton
            collapsible
            label={action.label}
            hint={action.hint}
            active={action.active}
            disabled={action.disabled}
            onClick={action.onClick}
          >
            {action.icon}
          </IconButton>
        </Fragment>
      ))}
      {inMenu.length > 0 && (
        <>
          <Divider />
          <OverflowMenu actions={inMenu} />
        </>
      )}
    </>
  );
}
