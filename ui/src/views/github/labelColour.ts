// Label colours come from GitHub (anyone with triage rights sets them) and end up in CSS, so only
// a plain six-digit hex value is let through.

const HEX6 = /^[0-9a-fA-F]{6}$/;

export const FALLBACK_LABEL_COLOUR = "888888";

/** The label's colour as six hex digits without "#", or the neutral grey. */
export function safeLabelColour(colour: string | null | undefined): string {
  return typeof colour === "string" && HEX6.test(colour) ? colour : FALLBACK_LABEL_COLOUR;
}

/** Chip colours: the label colour as text and border, and with alpha 20 as background. */
export function labelChipStyle(colour: string | null | undefined): { backgroundColor: string; color: string; borderColor: string } {
  const hex = safeLabelColour(colour);
  return { backgroundColor: `#${hex}20`, color: `#${hex}`, borderColor: `#${hex}` };
}
