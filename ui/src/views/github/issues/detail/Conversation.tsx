// The issue's title, description and comments, and the box that adds one; the title and
// description turn into editors while the header's Edit is on.

import { Button } from "@/components/ui/button";
import type * as T from "@/lib/types";
import { MarkdownEditor, MarkdownRenderer } from "../../markdown/Markdown";
import { when } from "../IssueListPane";
import type { IssueActions } from "./useIssueActions";

const noop = () => {};

const growArea = (el: HTMLTextAreaElement | null) => {
  if (!el) return;
  el.style.height = "auto";
  el.style.height = `${Math.min(el.scrollHeight, 120)}px`;
};

interface Props {
  issue: T.GithubIssue;
  open: boolean;
  archived: boolean;
  comments: T.IssueComment[] | null;
  actions: IssueActions;
  onRefClick: (n: number) => void;
}

export function Conversation({ issue, open, archived, comments, actions: a, onRefClick }: Props) {
  return (
    <div className="min-w-0 flex-1 overflow-y-auto p-4">
      <div className="flex items-baseline gap-2">
        {a.editing ? (
          <input autoFocus className="h-8 flex-1 rounded-md border border-border bg-background px-2 text-[16px] font-semibold outline-none" value={a.title} onChange={(e) => a.setTitle(e.target.value)} aria-label="Title" />
        ) : (
          <h2 className="text-[18px] font-semibold">{issue.title}</h2>
        )}
        <span className="text-[16px] text-muted-foreground">#{issue.number}</span>
      </div>
      <div className="mt-1 text-[12px] text-muted-foreground">
        opened {when(issue.createdAt)} by {issue.author?.login ?? "unknown"}
        {!open && ` · closed ${when(issue.closedAt)}`}
      </div>
      <div className="mt-4">
        {a.editing ? (
          <MarkdownEditor value={a.body} onChange={a.setBody} placeholder="Describe the issue..." minHeight={300} />
        ) : issue.body ? (
          <div className="rounded-md border border-border p-3">
            <MarkdownRenderer body={issue.body} onBodyChange={noop} onRefClick={onRefClick} />
          </div>
        ) : (
          <div className="italic text-muted-foreground">No description provided.</div>
        )}
      </div>
      <h3 className="mb-2 mt-6 text-[13px] font-semibold">Comments ({comments?.length ?? issue.comments})</h3>
      {comments === null ? (
        <div className="text-[12px] text-muted-foreground">Loading comments...</div>
      ) : comments.length === 0 ? (
        <div className="text-[12px] text-muted-foreground">No comments yet.</div>
      ) : (
        <div className="flex flex-col gap-2">
          {comments.map((c) => (
            <div key={c.id} className="rounded-md border border-border" data-testid="issue-comment">
              <div className="border-b border-border bg-muted/40 px-3 py-1 text-[12px]">
                <span className="font-semibold">{c.user?.login ?? "unknown"}</span> <span className="text-muted-foreground">{when(c.createdAt)}</span>
              </div>
              <div className="px-3 py-2">
                <MarkdownRenderer body={c.body ?? ""} onBodyChange={noop} onRefClick={onRefClick} />
              </div>
            </div>
          ))}
        </div>
      )}
      <div className="mt-4 flex items-end gap-2">
        <textarea
          ref={growArea}
          rows={1}
          className="min-h-[32px] flex-1 resize-none rounded-md border border-border bg-background px-2 py-1.5 text-[12px] outline-none focus:ring-1 focus:ring-ring"
          placeholder="Add a comment... (Enter to submit, Shift+Enter for newline)"
          value={a.comment}
          onChange={(e) => {
            a.setComment(e.target.value);
            growArea(e.target);
          }}
          onKeyDown={a.onCommentKey}
        />
        <Button size="sm" className="h-8 text-[12px]" disabled={!a.comment.trim() || a.posting || archived} onClick={() => void a.submitComment()}>
          Comment
        </Button>
      </div>
    </div>
  );
}
