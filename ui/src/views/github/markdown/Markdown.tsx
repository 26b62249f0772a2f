// GitHub-flavoured Markdown: the renderer of bodies and comments, and the editing field.
// Bodies come from GitHub, so raw HTML is never rendered (it shows as text), addresses pass the
// renderer's sanitising, and links are handed to the system opener, never followed in the page.

import {
  Bold,
  Code,
  Heading,
  Italic,
  Link as LinkIcon,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Quote,
  Strikethrough,
  X,
  type LucideIcon,
} from "lucide-react";
import { Fragment, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrl } from "@/lib/ipc";
import { readJson, writeJson } from "@/lib/storage";
import { shortcutHint } from "@/lib/shortcuts";
import { isOpenableUrl, refNumberOf, remarkHardBreaks, remarkIssueRefs, taskCheckedAt, toggleTaskAt, transformUrl } from "./rules";
import * as tx from "./transforms";

export interface MarkdownRendererProps {
  body: string;
  /** A task box ticked or cleared; read-only callers pass a callback that does nothing. */
  onBodyChange: (body: string) => void;
  /** A "#<number>" reference chosen. */
  onRefClick?: (issueNumber: number) => void;
}

const REMARK_PLUGINS = [remarkGfm, remarkIssueRefs, remarkHardBreaks];

interface Positioned {
  position?: { start?: { offset?: number } };
  properties?: { className?: unknown };
}

function isTaskItem(node: Positioned | undefined): boolean {
  const cls = node?.properties?.className;
  return Array.isArray(cls) ? cls.includes("task-list-item") : cls === "task-list-item";
}

export function MarkdownRenderer({ body, onBodyChange, onRefClick }: MarkdownRendererProps) {
  // The latest callbacks without rebuilding the components on every render.
  const latest = useRef({ body, onBodyChange, onRefClick });
  useEffect(() => {
    latest.current = { body, onBodyChange, onRefClick };
  });

  const components = useMemo<Components>(
    () => ({
      a: ({ href, children }) => {
        const ref = refNumberOf(href);
        if (ref !== null) {
          return (
            <a
              href={href}
              className="font-semibold text-blue-500 hover:underline"
              onClick={(e) => {
                e.preventDefault();
                latest.current.onRefClick?.(ref);
              }}
            >
              {children}
            </a>
          );
        }
        return (
          <a
            href={href}
            className="text-brand hover:underline"
            rel="noreferrer noopener"
            onClick={(e) => {
              e.preventDefault();
              if (isOpenableUrl(href)) openUrl(href).catch(() => {});
            }}
          >
            {children}
          </a>
        );
      },
      // The task box is drawn by its list item, which knows the item's place in the source.
      input: ({ type, checked, disabled }) =>
        type === "checkbox" ? null : <input type={type} checked={checked} disabled={disabled} readOnly />,
      li: ({ node, children, className }) => {
        const n = node as Positioned | undefined;
        const offset = n?.position?.start?.offset;
        if (!isTaskItem(n) || offset === undefined) return <li className={className}>{children}</li>;
        const checked = taskCheckedAt(latest.current.body, offset) ?? false;
        return (
          <li className="flex list-none items-start gap-1.5">
            <input
              type="checkbox"
              className="mt-[3px]"
              checked={checked}
              onChange={() => {
                const { body: current, onBodyChange: change } = latest.current;
                const next = toggleTaskAt(current, offset);
                if (next !== current) change(next);
              }}
            />
            <div className="min-w-0">{children}</div>
          </li>
        );
      },
    }),
    [],
  );

  return (
    <div className="korvane-markdown text-[13px] leading-relaxed [&_blockquote]:my-1 [&_blockquote]:border-l-2 [&_blockquote]:border-border [&_blockquote]:pl-2 [&_blockquote]:text-muted-foreground [&_code]:rounded [&_code]:bg-muted [&_code]:px-1 [&_code]:font-mono [&_code]:text-[12px] [&_h1]:mb-1 [&_h1]:mt-2 [&_h1]:text-[17px] [&_h1]:font-semibold [&_h2]:mb-1 [&_h2]:mt-2 [&_h2]:text-[15px] [&_h2]:font-semibold [&_h3]:mb-1 [&_h3]:mt-2 [&_h3]:font-semibold [&_ol]:my-1 [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:my-1 [&_pre]:my-1 [&_pre]:overflow-x-auto [&_pre]:rounded [&_pre]:border [&_pre]:border-border [&_pre]:p-2 [&_pre_code]:bg-transparent [&_pre_code]:p-0 [&_table]:my-1 [&_td]:border [&_td]:border-border [&_td]:px-2 [&_th]:border [&_th]:border-border [&_th]:px-2 [&_ul]:my-1 [&_ul]:list-disc [&_ul]:pl-5 [&_ul.contains-task-list]:list-none [&_ul.contains-task-list]:pl-1">
      <ReactMarkdown remarkPlugins={REMARK_PLUGINS} urlTransform={transformUrl} components={components}>
        {body}
      </ReactMarkdown>
    </div>
  );
}

export interface MarkdownEditorProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  fillHeight?: boolean;
  minHeight?: number;
  id?: string;
}

interface ToolbarAction {
  icon: LucideIcon;
  label: string;
  shortcut?: string;
  apply: (text: string, start: number, end: number) => tx.Edit;
}

const TOOLBAR: (ToolbarAction | "separator")[] = [
  { icon: Heading, label: "Heading", apply: tx.heading },
  { icon: Bold, label: "Bold", shortcut: "⌘B", apply: tx.bold },
  { icon: Italic, label: "Italic", shortcut: "⌘I", apply: tx.italic },
  { icon: Strikethrough, label: "Strikethrough", shortcut: "⌘⇧X", apply: tx.strikethrough },
  "separator",
  { icon: Code, label: "Code", shortcut: "⌘E", apply: tx.code },
  { icon: LinkIcon, label: "Link", shortcut: "⌘K", apply: tx.link },
  "separator",
  { icon: List, label: "Bulleted list", apply: tx.bulletList },
  { icon: ListOrdered, label: "Numbered list", apply: tx.numberedList },
  { icon: ListChecks, label: "Task list", apply: tx.taskList },
  "separator",
  { icon: Quote, label: "Quote", apply: tx.quote },
  { icon: Minus, label: "Horizontal rule", apply: tx.horizontalRule },
];

const SHORTCUT_KEYS: Record<string, (t: string, s: number, e: number) => tx.Edit> = {
  b: tx.bold,
  i: tx.italic,
  e: tx.code,
  k: tx.link,
};

export function MarkdownEditor({
  value,
  onChange,
  placeholder = "Write markdown...",
  fillHeight = false,
  minHeight = 200,
  id,
}: MarkdownEditorProps) {
  const [tab, setTab] = useState<"write" | "preview">("write");
  const area = useRef<HTMLTextAreaElement>(null);

  const run = (apply: (t: string, s: number, e: number) => tx.Edit) => {
    const el = area.current;
    if (!el) return;
    const edit = apply(value, el.selectionStart, el.selectionEnd);
    onChange(edit.text);
    el.focus();
    requestAnimationFrame(() => {
      area.current?.setSelectionRange(edit.start, edit.end);
    });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Tab" && !e.metaKey && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      run(tx.indent);
      return;
    }
    if (!(e.metaKey || e.ctrlKey)) return;
    const key = e.key.toLowerCase();
    const apply = e.shiftKey ? (key === "x" ? tx.strikethrough : undefined) : SHORTCUT_KEYS[key];
    if (!apply) return;
    e.preventDefault();
    run(apply);
  };

  const boxStyle = fillHeight ? undefined : { minHeight };
  const boxClass = fillHeight ? "min-h-0 flex-1" : "resize-y";
  const ids = useId();
  const tabId = (t: "write" | "preview") => `${ids}-${t}`;
  const panelId = `${ids}-panel`;

  return (
    <div className={`flex flex-col rounded border border-border ${fillHeight ? "h-full min-h-0" : ""}`}>
      <div className="flex items-center border-b border-border px-1">
        <div role="tablist" aria-label="Markdown" className="flex items-center">
          {(["write", "preview"] as const).map((t) => (
            <button
              key={t}
              id={tabId(t)}
              type="button"
              role="tab"
              aria-selected={tab === t}
              aria-controls={panelId}
              className={`px-2 py-1 text-[12px] ${tab === t ? "border-b-2 border-brand font-medium text-foreground" : "text-muted-foreground hover:text-foreground"}`}
              onClick={() => setTab(t)}
            >
              {t === "write" ? "Write" : "Preview"}
            </button>
          ))}
        </div>
        {tab === "write" && (
          <div className="ml-auto flex items-center gap-0.5" role="toolbar" aria-label="Formatting">
            {TOOLBAR.map((item, i) =>
              item === "separator" ? (
                <span key={`sep-${i}`} className="mx-1 h-4 w-px bg-border" />
              ) : (
                <button
                  key={item.label}
                  type="button"
                  aria-label={item.label}
                  title={item.shortcut ? `${item.label} (${shortcutHint(item.shortcut)})` : item.label}
                  className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
                  // Keeps the text area's focus and selection.
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => run(item.apply)}
                >
                  <item.icon className="h-3.5 w-3.5" />
                </button>
              ),
            )}
          </div>
        )}
      </div>
      <div id={panelId} role="tabpanel" aria-labelledby={tabId(tab)} className={`flex flex-col ${fillHeight ? "min-h-0 flex-1" : ""}`}>
        {tab === "write" ? (
          <textarea
            ref={area}
            id={id}
            className={`w-full bg-background p-2 font-mono text-[12px] outline-none ${boxClass}`}
            style={boxStyle}
            value={value}
            placeholder={placeholder}
            onChange={(e) => onChange(e.target.value)}
            onKeyDown={onKeyDown}
          />
        ) : (
          <div className={`overflow-auto p-2 ${boxClass}`} style={boxStyle}>
            {value.trim() === "" ? (
              <p className="text-[12px] italic text-muted-foreground">Nothing to preview</p>
            ) : (
              <MarkdownRenderer body={value} onBodyChange={onChange} />
            )}
          </div>
        )}
      </div>
    </div>
  );
}

export interface MarkdownFieldProps extends Omit<MarkdownEditorProps, "minHeight"> {
  showHint?: boolean;
}

export function MarkdownField({ showHint = true, ...props }: MarkdownFieldProps) {
  const [helpOpen, setHelpOpen] = useState(false);
  return (
    <div className={props.fillHeight ? "flex h-full min-h-0 flex-col" : undefined}>
      <MarkdownEditor {...props} />
      {showHint && (
        <div className="mt-1 flex justify-end">
          <button
            type="button"
            className="flex items-center gap-1 text-[11px] text-muted-foreground hover:text-foreground"
            onClick={() => setHelpOpen(true)}
          >
            Markdown Help
            <kbd className="rounded border border-border px-1 font-mono text-[10px]">{shortcutHint("⌘⇧M")}</kbd>
          </button>
        </div>
      )}
      {helpOpen && <Cheatsheet onClose={() => setHelpOpen(false)} />}
    </div>
  );
}

const CHEATSHEET_KEY = "korvane:cheatsheet-pos";

const CHEATSHEET_ROWS: [ReactNode, string][] = [
  ["# Heading 1", "H1 heading"],
  ["## Heading 2", "H2 heading"],
  ["### Heading 3", "H3 heading"],
  ["**bold**", "Bold text"],
  ["*italic*", "Italic text"],
  ["~~strikethrough~~", "Strikethrough"],
  ["`inline code`", "Inline code"],
  [
    <Fragment key="cb">
      ```
      <br />
      code block
      <br />
      ```
    </Fragment>,
    "Code block",
  ],
  ["[text](url)", "Link"],
  ["- item", "Bullet list"],
  ["1. item", "Numbered list"],
  ["- [ ] task", "Task (unchecked)"],
  ["- [x] task", "Task (checked)"],
  ["> quote", "Blockquote"],
  ["---", "Horizontal rule"],
];

export function clampCheatsheet(x: number, y: number, width: number, height: number): { x: number; y: number } {
  return { x: Math.min(Math.max(0, x), Math.max(0, width - 300)), y: Math.min(Math.max(0, y), Math.max(0, height - 100)) };
}

function Cheatsheet({ onClose }: { onClose: () => void }) {
  const [pos, setPos] = useState<{ x: number; y: number }>(() => {
    const stored = readJson<{ x?: unknown; y?: unknown } | null>(CHEATSHEET_KEY, null);
    if (stored && typeof stored.x === "number" && typeof stored.y === "number") return { x: stored.x, y: stored.y };
    return { x: Math.max(16, Math.floor(window.innerWidth / 2) - 320), y: 200 };
  });
  const drag = useRef<{ dx: number; dy: number } | null>(null);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const timer = setTimeout(() => writeJson(CHEATSHEET_KEY, pos), 300);
    return () => clearTimeout(timer);
  }, [pos]);

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { dx: e.clientX - pos.x, dy: e.clientY - pos.y };
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    setPos(clampCheatsheet(e.clientX - drag.current.dx, e.clientY - drag.current.dy, window.innerWidth, window.innerHeight));
  };
  const onUp = () => {
    drag.current = null;
  };

  return (
    <div className="fixed z-[100] w-[288px] rounded-md border border-border bg-popover shadow-lg" style={{ left: pos.x, top: pos.y }}>
      <div
        className="flex cursor-move items-center justify-between border-b border-border px-3 py-2"
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
      >
        <div>
          <div className="text-[12px] font-semibold">Markdown Cheatsheet</div>
          <div className="text-[10px] text-muted-foreground">Drag to move</div>
        </div>
        <button
          type="button"
          aria-label="Close"
          className="rounded p-1 text-muted-foreground hover:text-foreground"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={onClose}
        >
          <X className="h-3.5 w-3.5" />
        </button>
      </div>
      <table className="w-full text-[11px]">
        <tbody>
          {CHEATSHEET_ROWS.map(([syntax, meaning]) => (
            <tr key={meaning} className="border-b border-border/50 last:border-0">
              <td className="px-3 py-1 font-mono">{syntax}</td>
              <td className="px-3 py-1 text-muted-foreground">{meaning}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
