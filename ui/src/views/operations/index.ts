export { MergeDialog, type MergeDialogProps } from "./MergeDialog";
export { MergeDialogHost } from "./MergeDialogHost";
export { InlineConflictEditor } from "./InlineConflictEditor";
