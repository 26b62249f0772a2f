// GitHub-flavoured Markdown: the renderer of bodies and comments, and the editing field.

export interface MarkdownRendererProps {
  body: string;
  /** A task box ticked or cleared; read-only callers pass a callback that does nothing. */
  onBodyChange: (body: string) => void;
  /** A "#<number>" reference chosen. */
  onRefClick?: (issueNumber: number) => void;
}

export function MarkdownRenderer({ body }: MarkdownRendererProps) {
  return <div className="whitespace-pre-wrap text-[13px]">{body}</div>;
}

export interface MarkdownEditorProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  fillHeight?: boolean;
  minHeight?: number;
  id?: string;
}

export function MarkdownEditor({ value, onChange, placeholder = "Write markdown...", id }: MarkdownEditorProps) {
  return (
    <textarea
      id={id}
      className="min-h-[200px] w-full rounded border border-border bg-background p-2 text-[13px]"
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export interface MarkdownFieldProps extends Omit<MarkdownEditorProps, "minHeight"> {
  showHint?: boolean;
}

export function MarkdownField(props: MarkdownFieldProps) {
  return <MarkdownEditor {...props} />;
}
