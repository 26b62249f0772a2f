// What the issue pane has read about one issue (comments, types, relations, projects) and the side
// panel's changes, which show at once (an override) and are undone when GitHub refuses them.

import { useEffect, useRef, useState, type MutableRefObject } from "react";
import {
  addIssueToProject,
  readIssueComments,
  readIssueProjects,
  readIssueRelations,
  readIssueTypes,
  removeIssueFromProject,
  setIssueType,
  updateIssue,
  useAuthenticatedUser,
  type IssueChange,
  type IssueRelations,
} from "@/data/issues";
import { errorMessage, notifySuccess, reportError } from "@/lib/errors";
import type * as T from "@/lib/types";
import { useGithubData } from "../../data/context";
import { toggled } from "../issueRules";

export type Override = Partial<Pick<T.GithubIssue, "assignees" | "labels" | "milestone" | "issueType">>;

const noop = () => {};

/** False once the pane is gone, so late answers leave its state alone. */
function useLive(): MutableRefObject<boolean> {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}

export function useIssueDetail(repoPath: string, given: T.GithubIssue, onIssueChanged: (issue?: T.GithubIssue | null) => void) {
  const data = useGithubData();
  const [override, setOverride] = useState<Override>({});
  const issue: T.GithubIssue = { ...given, ...override };
  const number = issue.number;

  const live = useLive();

  // ---- loading
  const [comments, setComments] = useState<T.IssueComment[] | null>(null);
  const readComments = () => readIssueComments(repoPath, number);
  const loadComments = async () => {
    try {
      const list = await readComments();
      if (live.current) setComments(list);
    } catch (error) {
      reportError("Failed to load comments", error);
    }
  };
  useEffect(() => {
    readComments().then(
      (list) => live.current && setComments(list),
      (error: unknown) => {
        if (live.current) setComments([]);
        reportError("Failed to load comments", error);
      },
    );
    // Once per issue (the pane is made again for another one).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const login = useAuthenticatedUser(repoPath);
  const [types, setTypes] = useState<T.IssueType[]>([]);
  const [typesLoaded, setTypesLoaded] = useState(false);
  const [typesLoading, setTypesLoading] = useState(false);
  useEffect(() => {
    readIssueTypes(repoPath).then(
      (list) => {
        if (!live.current) return;
        setTypes(list);
        setTypesLoaded(true);
      },
      noop,
    );
    void data.fetchMilestones();
    void data.fetchCollaborators();
    // Once per repository (the pane is made again for another one).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [repoPath]);

  const [rel, setRel] = useState<IssueRelations | null>(null);
  const [projects, setProjects] = useState<T.IssueProjectData | null>(null);
  const [projectsLoaded, setProjectsLoaded] = useState(false);
  // Why the projects could not be read: shown in their place, never as "none".
  const [projectsError, setProjectsError] = useState<string | null>(null);
  const readProjects = () => readIssueProjects(repoPath, number);
  const loadProjects = async () => {
    try {
      const answer = await readProjects();
      if (!live.current) return;
      setProjects(answer);
      setProjectsError(null);
    } catch {
      // The section keeps what it showed (or the reason it has none).
    }
  };
  useEffect(() => {
    void (async () => {
      const relations = await readIssueRelations(repoPath, number);
      if (!live.current) return;
      setRel(relations);
      const answer = await readProjects().catch((error: unknown) => {
        if (live.current) setProjectsError(errorMessage(error));
        return null;
      });
      if (!live.current) return;
      if (answer) setProjects(answer);
      setProjectsLoaded(true);
    })();
    // Once per issue.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- side-panel changes: shown at once, undone on failure (which the write reports)
  const edit = async (change: Override, fields: Pick<IssueChange, "assignees" | "labels" | "milestone" | "clearMilestone">, failure: string, success?: string) => {
    const before = override;
    setOverride((o) => ({ ...o, ...change }));
    try {
      const answer = await updateIssue(repoPath, number, fields, failure);
      if (success) notifySuccess(success);
      onIssueChanged(answer);
    } catch {
      if (live.current) setOverride(before);
    }
  };
  const avatarOf = (l: string) => data.collaborators.find((c) => c.login === l)?.avatarUrl ?? "";
  const logins = (list: T.UserRef[]) => list.map((a) => a.login);

  const assignToMe = () => {
    if (!login) return;
    const next = [...issue.assignees, { login, avatarUrl: avatarOf(login) }];
    void edit({ assignees: next }, { assignees: logins(next) }, "Failed to assign", "Assigned to you");
  };
  const clearAssignees = () => void edit({ assignees: [] }, { assignees: [] }, "Failed to clear assignees");
  const toggleAssignee = (c: T.Collaborator) => {
    const had = issue.assignees.some((a) => a.login === c.login);
    const next = toggled(issue.assignees, { login: c.login, avatarUrl: c.avatarUrl }, (a) => a.login);
    void edit({ assignees: next }, { assignees: logins(next) }, "Failed to update assignees", had ? `Unassigned ${c.login}` : `Assigned ${c.login}`);
  };
  const clearLabels = () => void edit({ labels: [] }, { labels: [] }, "Failed to clear labels");
  const toggleLabel = (label: T.IssueLabel) => {
    const known = data.repoLabels.find((l) => l.name === label.name);
    const item = { name: label.name, color: known?.color ?? "888888", description: known?.description ?? null };
    const next = toggled(issue.labels, item, (l) => l.name);
    void edit({ labels: next }, { labels: next.map((l) => l.name) }, "Failed to update labels");
  };
  const chooseMilestone = (m: T.IssueMilestone | null) => {
    // A null milestone means "leave it" to the command; removing it has to be said outright.
    void edit(
      { milestone: m ? { number: m.number, title: m.title, state: m.state, dueOn: m.dueOn, openIssues: m.openIssues, closedIssues: m.closedIssues } : null },
      m ? { milestone: m.number } : { clearMilestone: true },
      "Failed to update milestone",
    );
  };
  const chooseType = async (t: T.IssueType | null) => {
    const before = override;
    setOverride((o) => ({ ...o, issueType: t ? { id: t.id, name: t.name, color: t.color } : null }));
    try {
      const answer = await setIssueType(repoPath, number, t ? t.name : null, "Failed to set type");
      onIssueChanged(answer);
    } catch {
      if (live.current) setOverride(before);
    }
  };
  const ensureTypes = async () => {
    if (typesLoaded) return;
    setTypesLoading(true);
    try {
      const list = await readIssueTypes(repoPath);
      if (live.current) setTypes(list);
    } catch (error) {
      reportError("Failed to load issue types", error);
    } finally {
      if (live.current) {
        setTypesLoaded(true);
        setTypesLoading(false);
      }
    }
  };

  const items = projects?.linkedItems ?? [];
  const orgProjects = projects?.orgProjects ?? [];
  const setItems = (next: T.ProjectItem[]) => setProjects((p) => ({ orgProjects: p?.orgProjects ?? [], linkedItems: next }));
  const toggleProject = async (project: T.OrgProject) => {
    const before = items;
    const item = before.find((i) => i.projectId === project.id);
    try {
      if (item) {
        setItems(before.filter((i) => i !== item));
        await removeIssueFromProject(repoPath, item, "Failed to update project");
        notifySuccess(`Removed from ${project.title}`);
      } else {
        setItems([...before, { itemId: `optimistic-${project.id}`, projectId: project.id, projectTitle: project.title, projectUrl: project.url, status: null }]);
        await addIssueToProject(repoPath, number, project.id, "Failed to update project");
        notifySuccess(`Added to ${project.title}`);
      }
      await loadProjects();
    } catch {
      if (live.current) setItems(before);
    }
  };
  const clearProjects = async () => {
    const before = items;
    setItems([]);
    try {
      for (const item of before) await removeIssueFromProject(repoPath, item, "Failed to clear projects");
      await loadProjects();
    } catch {
      if (live.current) setItems(before);
    }
  };

  return {
    issue,
    live,
    comments,
    loadComments,
    login,
    rel,
    side: {
      assignToMe,
      clearAssignees,
      toggleAssignee,
      clearLabels,
      toggleLabel,
      chooseMilestone,
      chooseType,
      types,
      typesLoaded,
      typesLoading,
      ensureTypes,
      projectItems: projectsLoaded ? items : null,
      orgProjects,
      projectsError,
      loadProjects,
      toggleProject,
      clearProjects,
    },
  };
}
