import { describe, expect, it } from "vitest";
import { fileExtension, fileModeLabel, fileTypeDescription, formatFileSize } from "./fileTypes";
import { ensureLanguage, tokenizeCode } from "./service";
import { GRAMMARS, languageForPath } from "./languages";

describe("languageForPath", () => {
  it.each([
    ["Dockerfile.prod", "dockerfile"],
    ["build/Dockerfile", "dockerfile"],
    ["GNUmakefile", "makefile"],
    ["src/Makefile", "makefile"],
    ["CMakeLists.txt", "cmake"],
    ["SCRIPT.PY", "python"],
    ["analysis.R", "r"],
    ["config.hcl", "terraform"],
    ["ui/src/App.tsx", "tsx"],
    ["lib/x.d.mts", "typescript"],
    ["scripts/run.zsh", "bash"],
    [".env", "ini"],
    ["a.b/c.cc", "cpp"],
    ["LICENSE", null],
    ["notes.txt", null],
    ["dir.v2/README", null],
    ["weird.constructor", null],
    ["trailing.", null],
  ])("%s → %s", (path, id) => {
    expect(languageForPath(path)).toBe(id);
  });

  // The JavaScript engine cannot express every pattern of every grammar; each grammar of
  // the table must still load under its own id and colour something.
  it("loads every grammar it can name and colours with it", async () => {
    for (const id of Object.keys(GRAMMARS)) {
      expect(await ensureLanguage(id), id).toBe(true);
      const lines = await tokenizeCode("x = 1 # a\n", id, "github-dark");
      expect(lines[0].map((t) => t.content).join(""), id).toBe("x = 1 # a");
    }
  }, 120_000);
});

describe("file types", () => {
  it.each([
    ["100644", "Regular file"],
    ["100755", "Executable"],
    ["120000", "Symbolic link"],
    ["160000", "Git submodule"],
    ["040000", "Directory"],
    ["  100755\n", "Executable"],
    ["100664", "Mode 100664"],
    [" 100664 ", "Mode 100664"],
  ])("mode %j reads %s", (mode, label) => {
    expect(fileModeLabel(mode)).toBe(label);
  });

  it.each([
    ["png", "PNG image"],
    ["jpeg", "JPEG image"],
    ["sqlite3", "SQLite database"],
    ["woff2", "Web font"],
    ["unitypackage", "Unity package"],
    ["stp", "STEP model"],
    ["txt", null],
    ["toString", null],
  ])("extension %s is %s", (ext, description) => {
    expect(fileTypeDescription(ext)).toBe(description);
  });

  it.each([
    ["assets/Logo.PNG", "png"],
    ["a.tar.gz", "gz"],
    ["dir.d/Makefile", ""],
    ["old.bin → new.DAT", "dat"],
  ])("the extension of %s is %j", (path, ext) => {
    expect(fileExtension(path)).toBe(ext);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1_572_864, "1.5 MB"],
    [5 * 1024 ** 3, "5120.0 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});
