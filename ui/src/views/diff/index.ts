export { DiffToolbar, CONTEXT_LINE_CHOICES, contextLinesLabel, type DiffMode, type DiffToolbarProps } from "./DiffToolbar";
export { DiffViewer, DEFAULT_LARGE_DIFF_THRESHOLD, type DiffViewerProps } from "./DiffViewer";
export { BinaryFileCard, LfsPointerCard } from "./FileCards";
export { FileStatusBadge, fileStatusLook } from "./FileStatusBadge";
export { LargeDiffGuard } from "./LargeDiffGuard";
export { newPathOf, RENAME_ARROW } from "./paths";
export { DIFF_WORD_WRAP_KEY, readDiffWordWrap, writeDiffWordWrap } from "./wordWrap";
