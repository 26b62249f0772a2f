export { rankGroups, type PaletteGroup } from "./rank";
export {
  actionSearchText,
  branchSearchText,
  COMMIT_LOG_COUNT,
  COMMIT_ROW_LIMIT,
  commitSearchText,
  FILE_ROW_LIMIT,
  fileSearchText,
  readSwitchableBranches,
  storedBranchesKey,
} from "./rows";
export { paletteScore } from "./score";
