export { BranchHeader, type BranchHeaderProps } from "./BranchHeader";
export { Toolbar, type ToolbarProps, type ToolbarView } from "./Toolbar";
