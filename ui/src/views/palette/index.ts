export { buildPaletteActions, type PaletteAction, type PaletteActionHandlers, type PaletteGithubTab } from "./actions";
export { CommandPalette, type CommandPaletteProps } from "./CommandPalette";
