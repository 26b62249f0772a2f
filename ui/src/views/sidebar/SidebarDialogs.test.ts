import { describe, expect, it } from "vitest";
import { afterClose, dialogOf, type SidebarDialog } from "./SidebarDialogs";

const rename: SidebarDialog = {
  kind: "renameBranch",
  row: { name: "dev", current: false, ahead: 0, behind: 0, hasRemote: false, trackingRemote: null, remoteBranch: null, gitflowType: null },
};
const removeRemote: SidebarDialog = { kind: "removeRemote", name: "origin" };

describe("the sidebar's open dialog", () => {
  it.each([
    ["closes the open dialog", rename, "renameBranch", null],
    // A dialog closing itself after an awaited request must not close one opened since.
    ["leaves another kind open", removeRemote, "renameBranch", removeRemote],
    ["stays closed", null, "removeRemote", null],
  ] as const)("a close of its kind %s", (_, open, kind, left) => {
    expect(afterClose(open, kind)).toBe(left);
  });

  it("is read only as its own kind", () => {
    expect(dialogOf(removeRemote, "removeRemote")?.name).toBe("origin");
    expect(dialogOf(removeRemote, "remote")).toBeNull();
    expect(dialogOf(null, "renameBranch")).toBeNull();
  });
});
