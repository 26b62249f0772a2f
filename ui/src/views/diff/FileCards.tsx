import { HardDrive, Package } from "lucide-react";
import { useState, type ReactNode } from "react";
import { fileExtension, fileModeLabel, fileTypeDescription, formatFileSize } from "@/lib/highlight";
import { localFileUrl } from "@/lib/ipc";
import type { ChangedFileRow } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { newPathOf } from "./paths";

export type InfoRow = readonly [label: string, value: string];

function rawLines(raw: string): string[] {
  return raw === "" ? [] : raw.split("\n").map((l) => (l.endsWith("\r") ? l.slice(0, -1) : l));
}

/** The facts a binary diff's header lines and the file's row give, in display order. */
export function binaryFileRows(raw: string, fileInfo: ChangedFileRow | null | undefined): InfoRow[] {
  const rows: InfoRow[] = [];
  let hasType = false;
  for (const line of rawLines(raw)) {
    // The header ends where the content (or the note that there is none) begins.
    if (line.startsWith("@@") || line.startsWith("Binary files ") || line.startsWith("GIT binary patch")) break;
    let m: RegExpMatchArray | null;
    if ((m = line.match(/^new file mode (.*)$/))) {
      rows.push(["Type", `New file — ${fileModeLabel(m[1])}`]);
      hasType = true;
    } else if ((m = line.match(/^deleted file mode (.*)$/))) {
      rows.push(["Type", `Deleted — ${fileModeLabel(m[1])}`]);
      hasType = true;
    } else if ((m = line.match(/^old mode (.*)$/))) {
      rows.push(["Old mode", fileModeLabel(m[1])]);
    } else if ((m = line.match(/^new mode (.*)$/))) {
      rows.push(["New mode", fileModeLabel(m[1])]);
    } else if ((m = line.match(/^similarity index (.*)$/))) {
      rows.push(["Similarity", m[1]]);
    } else if ((m = line.match(/^rename from (.*)$/))) {
      rows.push(["Renamed from", m[1]]);
    } else if ((m = line.match(/^rename to (.*)$/))) {
      rows.push(["Renamed to", m[1]]);
    } else if (line.startsWith("index ")) {
      rows.push(["Object", line.slice(6).split(" ")[0]]);
    }
  }
  if (fileInfo?.size != null) rows.push(["Size", formatFileSize(fileInfo.size)]);
  if (!hasType && fileInfo) {
    const description = fileTypeDescription(fileExtension(newPathOf(fileInfo.file)));
    if (description) rows.push(["Type", description]);
  }
  return rows;
}

export interface LfsPointer {
  oid: string;
  size: number;
}

/** The pointer a diff of an LFS-tracked file shows (its newest values), or null. */
export function lfsPointerOf(raw: string): LfsPointer | null {
  let oid: string | null = null;
  let size: number | null = null;
  for (const line of rawLines(raw)) {
    const text = line.startsWith("+") || line.startsWith("-") ? line.slice(1) : line;
    const o = text.match(/^oid sha256:([0-9a-f]+)/);
    if (o) oid = o[1];
    const s = text.match(/^size (\d+)/);
    if (s) size = Number(s[1]);
  }
  return oid !== null && size !== null ? { oid, size } : null;
}

export function lfsFileRows(raw: string, fileInfo: ChangedFileRow | null | undefined): InfoRow[] {
  const pointer = lfsPointerOf(raw);
  if (!pointer && !fileInfo && rawLines(raw).length === 0) return [];
  const ext = fileInfo ? fileExtension(newPathOf(fileInfo.file)) : "";
  const rows: InfoRow[] = [["Type", fileTypeDescription(ext) ?? "LFS tracked file"]];
  if (pointer) {
    rows.push(["Size", formatFileSize(pointer.size)]);
    rows.push(["OID", `sha256:${pointer.oid.slice(0, 16)}...`]);
  } else if (fileInfo?.size != null) {
    rows.push(["Size", formatFileSize(fileInfo.size)]);
  }
  return rows;
}

const PREVIEW_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "tiff", "tif"]);

function InfoCard({
  icon,
  title,
  subtitle,
  rows,
  children,
}: {
  icon: ReactNode;
  title: string;
  subtitle: string;
  rows: InfoRow[];
  children?: ReactNode;
}) {
  return (
    <div className="flex h-full min-h-0 flex-col items-center justify-center gap-3 overflow-auto p-6">
      <div className="text-muted-foreground">{icon}</div>
      <div className="text-center">
        <div className="text-sm font-medium">{title}</div>
        <div className="text-xs text-muted-foreground">{subtitle}</div>
      </div>
      {rows.length > 0 && (
        <table className="text-xs">
          <tbody>
            {rows.map(([label, value], i) => (
              <tr key={i}>
                <td className="py-0.5 pr-4 text-right text-muted-foreground">{label}</td>
                <td className="select-text py-0.5 font-mono break-all">{value}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {children}
    </div>
  );
}

export function BinaryFileCard({ raw, fileInfo }: { raw: string; fileInfo?: ChangedFileRow | null }) {
  return (
    <InfoCard
      icon={<Package className="size-8" />}
      title="Binary file"
      subtitle="Content cannot be displayed as text"
      rows={binaryFileRows(raw, fileInfo)}
    />
  );
}

export function LfsPointerCard({ raw, fileInfo }: { raw: string; fileInfo?: ChangedFileRow | null }) {
  const { repoPath } = useRepoTab();
  const filePath = fileInfo ? newPathOf(fileInfo.file) : null;
  const src =
    repoPath && filePath && PREVIEW_EXTENSIONS.has(fileExtension(filePath))
      ? localFileUrl(`${repoPath}/${filePath}`)
      : null;
  return (
    <InfoCard
      icon={<HardDrive className="size-8" />}
      title="Git LFS tracked file"
      subtitle="Stored in Git Large File Storage"
      rows={lfsFileRows(raw, fileInfo)}
    >
      {src && <PreviewImage key={src} src={src} />}
    </InfoCard>
  );
}

function PreviewImage({ src }: { src: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return (
    <img
      src={src}
      alt=""
      className="max-h-64 max-w-full rounded border border-border object-contain"
      onError={() => setFailed(true)}
    />
  );
}
