// What the tab draws over its views: the action sheet and the command palette. Both belong to
// the active tab only, so leaving the tab closes them.

import { useCallback, useState } from "react";
import { toggledSheet, type SheetAction } from "./ActionSheet";

export function useTabOverlays(active: boolean) {
  const [paletteOpen, setPaletteOpen] = useState(false);
  // The palette's code is loaded the first time it is asked for.
  const [paletteUsed, setPaletteUsed] = useState(false);
  const [sheet, setSheet] = useState<SheetAction | null>(null);
  const toggleSheet = useCallback((chosen: SheetAction) => setSheet((current) => toggledSheet(current, chosen)), []);
  const closeSheet = useCallback(() => setSheet(null), []);
  // Dismissing the release introduction holds for this tab until the wizard is started over.
  const [releaseIntroDismissed, setReleaseIntroDismissed] = useState(false);

  const togglePalette = useCallback(() => {
    setPaletteUsed(true);
    setPaletteOpen((open) => !open);
  }, []);

  const [wasActive, setWasActive] = useState(active);
  if (wasActive !== active) {
    setWasActive(active);
    if (!active) {
      setPaletteOpen(false);
      setSheet(null);
    }
  }

  return {
    paletteOpen,
    setPaletteOpen,
    paletteUsed,
    togglePalette,
    sheet,
    toggleSheet,
    closeSheet,
    releaseIntroDismissed,
    setReleaseIntroDismissed,
  };
}
