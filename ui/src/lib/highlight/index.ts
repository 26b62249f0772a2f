export { fileExtension, fileModeLabel, fileTypeDescription, formatFileSize } from "./fileTypes";
export type { HighlightTheme, Token } from "./highlighter";
export { languageForPath, type GrammarId } from "./languages";
export type { TokenLines } from "./packedTokens";
export {
  ensureLanguage,
  highlightDiffLines,
  highlightDiffProgressively,
  tokenizeCode,
  tokenizeLines,
  type HighlightedLine,
  type ProgressReport,
} from "./service";
export { currentHighlightTheme, useHighlightTheme } from "./theme";
export { tokenClass } from "./tokenClasses";
