// The new-issue form: title, description and the side panel's choices, all local until "Create
// Issue". GitHub's create takes labels and assignees; milestone, type and projects follow as
// separate requests, and any of those that fails is named to the user (the issue stays).

import { ArrowLeft, Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { createIssue, readIssueProjects, readIssueTypes, useAuthenticatedUser } from "@/data/issues";
import { errorMessage } from "@/lib/errors";
import type * as T from "@/lib/types";
import { useGithubData } from "../data/context";
import { MarkdownEditor } from "../markdown/Markdown";
import { IssueSidePanel } from "./IssueSidePanel";
import { creationToast, toggled } from "./issueRules";

export interface IssueCreatePaneProps {
  repoPath: string;
  onBack: () => void;
  onCreated: (issue: T.GithubIssue) => void;
}

export function IssueCreatePane({ repoPath, onBack, onCreated }: IssueCreatePaneProps) {
  const data = useGithubData();
  const archived = data.repoSettings?.archived === true;
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [assignees, setAssignees] = useState<T.UserRef[]>([]);
  const [labels, setLabels] = useState<T.IssueLabel[]>([]);
  const [typeName, setTypeName] = useState<string | null>(null);
  const [projects, setProjects] = useState<T.OrgProject[]>([]);
  const [milestone, setMilestone] = useState<number | null>(null);
  const login = useAuthenticatedUser(repoPath);
  const [types, setTypes] = useState<T.IssueType[]>([]);
  const [typesLoaded, setTypesLoaded] = useState(false);
  const [typesLoading, setTypesLoading] = useState(false);
  const [orgProjects, setOrgProjects] = useState<T.OrgProject[]>([]);
  const [projectsLoaded, setProjectsLoaded] = useState(false);
  // Why the projects could not be read: the picker says so instead of "No projects available".
  const [projectsError, setProjectsError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const loadTypes = async () => {
    try {
      const list = await readIssueTypes(repoPath);
      if (live.current) setTypes(list);
    } catch {
      // The list says there are none.
    } finally {
      if (live.current) setTypesLoaded(true);
    }
  };
  const loadProjects = async () => {
    try {
      const answer = await readIssueProjects(repoPath, 0);
      if (!live.current) return;
      setOrgProjects(answer.orgProjects);
      setProjectsError(null);
    } catch (error) {
      if (live.current) setProjectsError(errorMessage(error));
    } finally {
      if (live.current) setProjectsLoaded(true);
    }
  };

  useEffect(() => {
    readIssueTypes(repoPath).then(
      (list) => {
        if (!live.current) return;
        setTypes(list);
        setTypesLoaded(true);
      },
      () => live.current && setTypesLoaded(true),
    );
    readIssueProjects(repoPath, 0).then(
      (answer) => {
        if (!live.current) return;
        setOrgProjects(answer.orgProjects);
        setProjectsLoaded(true);
      },
      (error: unknown) => {
        if (!live.current) return;
        setProjectsError(errorMessage(error));
        setProjectsLoaded(true);
      },
    );
    void data.fetchMilestones();
    void data.fetchCollaborators();
    // Once when the form opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [repoPath]);

  const chosenMilestone = milestone === null ? null : (data.milestones.find((m) => m.number === milestone) ?? { number: milestone, title: `#${milestone}` });
  const chosenType = typeName === null ? null : { name: typeName, color: types.find((t) => t.name === typeName)?.color ?? null };

  const create = async () => {
    if (!title.trim() || creating) return;
    setCreating(true);
    try {
      const { issue, failed } = await createIssue(
        repoPath,
        {
          title,
          body,
          labels: labels.map((l) => l.name),
          assignees: assignees.map((a) => a.login),
          milestone: chosenMilestone,
          typeName,
          projects,
        },
        "Failed to create issue",
      );
      const note = creationToast(failed);
      if (note.kind === "success") toast.success(note.title);
      else toast.warning(note.title, { description: note.description, duration: 10_000 });
      onCreated(issue);
    } catch {
      // Reported by the creation.
      if (live.current) setCreating(false);
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="issue-create">
      <div className="flex items-center gap-2 border-b border-border px-3 py-2">
        <Button variant="ghost" size="sm" className="h-7 text-[12px]" onClick={onBack}>
          <ArrowLeft className="size-3.5" />
          Back
        </Button>
        <h2 className="text-[14px] font-semibold">New Issue</h2>
      </div>
      <div className="flex min-h-0 flex-1">
        <div className="flex min-w-0 flex-1 flex-col gap-3 p-4">
          <input
            autoFocus
            className="h-8 rounded-md border border-border bg-background px-2 text-[14px] outline-none focus:ring-1 focus:ring-ring"
            placeholder="Issue title"
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
          <div className="min-h-0 flex-1">
            <MarkdownEditor value={body} onChange={setBody} placeholder="Describe the issue..." fillHeight />
          </div>
          <div className="flex justify-end">
            <Button size="sm" className="h-8 text-[12px]" disabled={!title.trim() || creating || archived} onClick={() => void create()}>
              {creating && <Loader2 className="size-3.5 animate-spin" />}
              Create Issue
            </Button>
          </div>
        </div>
        <IssueSidePanel
          login={login}
          assignees={assignees}
          onAssignToMe={() => login && setAssignees((a) => [...a, { login, avatarUrl: data.collaborators.find((c) => c.login === login)?.avatarUrl ?? "" }])}
          onClearAssignees={() => setAssignees([])}
          onToggleAssignee={(c) => setAssignees((a) => toggled(a, { login: c.login, avatarUrl: c.avatarUrl }, (x) => x.login))}
          labels={labels}
          onClearLabels={() => setLabels([])}
          onToggleLabel={(l) => setLabels((list) => toggled(list, l, (x) => x.name))}
          type={chosenType}
          types={types}
          typesLoaded={typesLoaded}
          typesLoading={typesLoading}
          ensureTypes={async () => {
            if (typesLoaded) return;
            setTypesLoading(true);
            await loadTypes();
            if (live.current) setTypesLoading(false);
          }}
          onChooseType={(t) => setTypeName(t ? t.name : null)}
          projectItems={projects.map((p) => ({ itemId: `chosen-${p.id}`, projectId: p.id, projectTitle: p.title, projectUrl: p.url, status: null }))}
          orgProjects={orgProjects}
          projectsError={projectsError}
          ensureProjects={async () => {
            if (!projectsLoaded || projectsError) await loadProjects();
          }}
          onClearProjects={() => setProjects([])}
          onToggleProject={(p) => setProjects((list) => toggled(list, p, (x) => x.id))}
          milestone={chosenMilestone}
          onChooseMilestone={(m) => setMilestone(m ? m.number : null)}
        />
      </div>
    </div>
  );
}
