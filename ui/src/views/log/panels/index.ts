export { BisectPanel } from "./BisectPanel";
export { CommitBranchDialog, type BranchTarget } from "./CommitBranchDialog";
export { RebaseEditor } from "./RebaseEditor";
export { rebaseRows, type RebaseRow } from "./rebaseTodo";
export { ReflogPanel } from "./ReflogPanel";
export { ResultBanner, type BannerState } from "./ResultBanner";
export { ShallowFooter } from "./ShallowFooter";
