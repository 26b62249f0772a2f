export { fileExtension, fileModeLabel, fileTypeDescription, formatFileSize } from "./fileTypes";
export {
  ensureLanguage,
  getHighlighter,
  highlightDiffLines,
  highlightDiffProgressively,
  tokenizeCode,
  type HighlightedLine,
  type HighlightTheme,
  type ProgressReport,
  type Token,
} from "./highlighter";
export { languageForPath, type GrammarId } from "./languages";
export { currentHighlightTheme, useHighlightTheme } from "./theme";
