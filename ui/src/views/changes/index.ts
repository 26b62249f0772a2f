export { CommitView } from "./CommitView";
export { ChangesPanel } from "./ChangesPanel";
export { CommitComposer } from "./CommitComposer";
export { IgnoreFileDialog } from "./IgnoreFileDialog";
export { useAiRequestRunner, type AiRequestRunner } from "./ai";
export { requestCommitBarOpen, toggleCommitBarDirect } from "./commitBar";
