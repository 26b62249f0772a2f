export { CommitLog } from "./CommitLog";
export { IssueRefText } from "./IssueRefText";
export { relativeTime } from "@/lib/relativeTime";
