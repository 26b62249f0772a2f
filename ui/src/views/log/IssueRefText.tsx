import { emit } from "@/lib/ipc";
import { splitIssueRefs } from "./model";

/** Text whose "#12" and "GH-12" open that issue in the issues view. */
export function IssueRefText({ text }: { text: string }) {
  const parts = splitIssueRefs(text);
  if (parts.length === 1 && !("issue" in parts[0])) return <>{text}</>;
  return (
    <>
      {parts.map((part, i) =>
        "issue" in part ? (
          <a
            key={i}
            href="#"
            title={`Issue ${part.text}`}
            className="text-brand hover:underline"
            onClick={(event) => {
              event.preventDefault();
              // The row under the link must not take the click as a selection too.
              event.stopPropagation();
              void emit("open-issue-view", { number: part.issue }).catch(() => {});
            }}
            onDoubleClick={(event) => event.stopPropagation()}
          >
            {part.text}
          </a>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}
