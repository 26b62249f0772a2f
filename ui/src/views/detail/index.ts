export { BlameView, type BlameViewProps } from "./BlameView";
export { CommitDetail } from "./CommitDetail";
export { FileHistoryView, type FileHistoryViewProps } from "./FileHistoryView";
export { relativeAge } from "./rules";
