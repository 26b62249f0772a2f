export { CommitList, COMMIT_LIST_COUNT } from "./CommitList";
export { relativeTime } from "./relativeTime";
