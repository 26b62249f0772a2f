// The words shown for files that cannot be shown as text: Git's file modes, kinds of file by
// extension, and sizes.

const MODE_LABELS = new Map([
  ["100644", "Regular file"],
  ["100755", "Executable"],
  ["120000", "Symbolic link"],
  ["160000", "Git submodule"],
  ["040000", "Directory"],
]);

export function fileModeLabel(mode: string): string {
  const m = mode.trim();
  return MODE_LABELS.get(m) ?? `Mode ${m}`;
}

const TYPE_DESCRIPTIONS = new Map<string, string>(
  (
    [
      ["Database", ["db"]],
      ["SQLite database", ["sqlite", "sqlite3"]],
      ["PNG image", ["png"]],
      ["JPEG image", ["jpg", "jpeg"]],
      ["GIF image", ["gif"]],
      ["SVG image", ["svg"]],
      ["WebP image", ["webp"]],
      ["Bitmap image", ["bmp"]],
      ["Icon", ["ico"]],
      ["TIFF image", ["tiff", "tif"]],
      ["PDF document", ["pdf"]],
      ["Word document", ["doc", "docx"]],
      ["Excel spreadsheet", ["xls", "xlsx"]],
      ["ZIP archive", ["zip"]],
      ["Gzip archive", ["gz"]],
      ["Tar archive", ["tar"]],
      ["RAR archive", ["rar"]],
      ["Web font", ["woff", "woff2"]],
      ["TrueType font", ["ttf"]],
      ["OpenType font", ["otf"]],
      ["MP4 video", ["mp4"]],
      ["QuickTime video", ["mov"]],
      ["AVI video", ["avi"]],
      ["Matroska video", ["mkv"]],
      ["MP3 audio", ["mp3"]],
      ["WAV audio", ["wav"]],
      ["FLAC audio", ["flac"]],
      ["Ogg audio", ["ogg"]],
      ["Executable", ["exe"]],
      ["Library", ["dll"]],
      ["Shared library", ["so"]],
      ["Dynamic library", ["dylib"]],
      ["Binary data", ["bin"]],
      ["Data file", ["dat"]],
      ["Photoshop document", ["psd"]],
      ["Illustrator file", ["ai"]],
      ["Sketch file", ["sketch"]],
      ["Figma file", ["fig"]],
      ["Adobe XD file", ["xd"]],
      ["RAW image", ["raw"]],
      ["Canon RAW", ["cr2"]],
      ["Nikon RAW", ["nef"]],
      ["Sony RAW", ["arw"]],
      ["DNG image", ["dng"]],
      ["FBX 3D model", ["fbx"]],
      ["OBJ 3D model", ["obj"]],
      ["Blender file", ["blend"]],
      ["Unity asset", ["unity"]],
      ["Unity package", ["unitypackage"]],
      ["AutoCAD drawing", ["dwg"]],
      ["DXF drawing", ["dxf"]],
      ["STEP model", ["step", "stp"]],
      ["STL model", ["stl"]],
    ] as const
  ).flatMap(([description, exts]) => exts.map((e) => [e, description] as const)),
);

/** What kind of file an extension (lower case, without its dot) stands for, or null. */
export function fileTypeDescription(extension: string): string | null {
  return TYPE_DESCRIPTIONS.get(extension) ?? null;
}

/** The extension of a path's file name in lower case, or "" without one. */
export function fileExtension(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** "512 B", "1.5 KB", "3.0 MB"; megabytes are the largest unit. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
