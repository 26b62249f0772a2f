export { BisectPanel } from "./BisectPanel";
export { RebaseEditor } from "./RebaseEditor";
export { rebaseRows, type RebaseRow } from "./rebaseTodo";
export { ReflogPanel } from "./ReflogPanel";
export { ShallowFooter } from "./ShallowFooter";
