export { BROWSER_ACCELERATORS, matchAccelerator, useMenuAccelerators } from "./accelerators";
export { setGithubMenuEnabled, setMenuGroupEnabled, setQuickUndoMenuEnabled } from "./enable";
export { githubWebUrl, originWebUrl } from "./github";
export { GITHUB_MENU_IDS, MENU_GROUP_IDS, QUICK_UNDO_MENU_ID, type GithubMenuId, type MenuGroupId } from "./ids";
export { useMenuItems, type MenuHandlers } from "./useMenuItems";
export { currentZoom, steppedZoom, zoomIn, zoomOut, zoomReset } from "./zoom";
