export { RepoSidebar, type RepoSidebarProps } from "./RepoSidebar";
