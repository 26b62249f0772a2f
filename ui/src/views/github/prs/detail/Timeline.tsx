// The conversation: reviews and comments as they happened, the code comments after them, and
// the box that adds a comment.

import type * as T from "@/lib/types";
import { cn } from "@/lib/utils";
import { MarkdownRenderer } from "../../markdown/Markdown";
import { Avatar, ReviewIcon } from "./parts";
import { activityCount, conversation, hunkTail, reviewStateText, visibleReviews, when } from "./rules";
import type { PrActions } from "./usePrActions";

const noop = () => {};

export function PrTimeline({
  loading,
  reviews,
  issueComments,
  reviewComments,
  comment,
  archived,
  openRef,
}: {
  loading: boolean;
  reviews: T.PrReview[];
  issueComments: T.PrIssueComment[];
  reviewComments: T.PrReviewComment[];
  comment: PrActions["comment"];
  archived: boolean;
  /** Opens an issue a text refers to ("#12"). */
  openRef: (issueNumber: number) => void;
}) {
  const nothing = visibleReviews(reviews).length === 0 && issueComments.length === 0 && reviewComments.length === 0;
  return (
    <section aria-label="Activity" className="flex flex-col gap-2">
      <h3 className="text-[13px] font-semibold">Activity{!loading && ` (${activityCount(reviews, issueComments, reviewComments)})`}</h3>
      {loading ? (
        <div className="text-[12px] text-muted-foreground">Loading activity...</div>
      ) : (
        <>
          {conversation(reviews, issueComments).map((item) =>
            item.kind === "review" ? (
              <div
                key={`review-${item.review.id}`}
                data-testid="pr-review"
                className={cn(
                  "rounded-md border border-border px-3 py-2 text-[12px]",
                  item.review.state === "APPROVED" && "border-green-500/40 bg-green-500/5",
                  item.review.state === "CHANGES_REQUESTED" && "border-red-500/40 bg-red-500/5",
                )}
              >
                <div className="flex items-center gap-1.5">
                  <ReviewIcon state={item.review.state} />
                  <span className="font-medium">{item.review.user.login}</span>
                  <span className="text-muted-foreground">{reviewStateText(item.review.state)}</span>
                  <span className="text-muted-foreground">{when(item.review.submittedAt)}</span>
                </div>
                {item.review.body && <div className="mt-1 line-clamp-3 whitespace-pre-wrap">{item.review.body}</div>}
              </div>
            ) : (
              <div key={`comment-${item.comment.id}`} data-testid="pr-comment" className="rounded-md border border-border px-3 py-2">
                <div className="mb-1 flex items-center gap-1.5 text-[12px]">
                  <Avatar login={item.comment.user.login} />
                  <span className="font-medium">{item.comment.user.login}</span>
                  <span className="text-muted-foreground">{when(item.comment.createdAt)}</span>
                </div>
                <MarkdownRenderer body={item.comment.body} onBodyChange={noop} onRefClick={openRef} />
              </div>
            ),
          )}
          {reviewComments.length > 0 && (
            <div className="flex flex-col gap-2">
              <h4 className="text-[12px] font-semibold">Code Comments ({reviewComments.length})</h4>
              {reviewComments.map((c) => (
                <div key={`code-${c.id}`} className="rounded-md border border-border px-3 py-2">
                  <div className="mb-1 flex items-center gap-1.5 text-[12px]">
                    <span className="font-medium">{c.user.login}</span>
                    <span className="font-mono text-muted-foreground">{c.path}</span>
                    <span className="text-muted-foreground">{when(c.createdAt)}</span>
                  </div>
                  <pre className="mb-1 overflow-x-auto rounded bg-muted p-1.5 font-mono text-[10px]">{hunkTail(c.diffHunk)}</pre>
                  <MarkdownRenderer body={c.body} onBodyChange={noop} onRefClick={openRef} />
                </div>
              ))}
            </div>
          )}
          {nothing && <div className="text-[12px] text-muted-foreground">No activity yet.</div>}
        </>
      )}
      <div className="flex flex-col gap-2">
        <textarea
          aria-label="Add a comment"
          rows={3}
          className="rounded border border-border bg-background px-2 py-1 text-[12px]"
          placeholder="Add a comment…"
          value={comment.text}
          onChange={(e) => comment.setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
              e.preventDefault();
              if (!comment.posting && !archived) void comment.post();
            }
          }}
        />
        <button
          type="button"
          disabled={!comment.text.trim() || comment.posting || archived}
          className="self-end rounded bg-brand px-3 py-1 text-[12px] text-white disabled:opacity-50"
          onClick={() => void comment.post()}
        >
          Comment
        </button>
      </div>
    </section>
  );
}
