import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetIpcForTests } from "@/lib/ipc";
import type { ChangedFileRow } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext } from "@/state/repoTab";
import { mount, unmountAll } from "@/test/render";
import { binaryFileRows, LfsPointerCard, lfsFileRows } from "./FileCards";

const file = (path: string, size?: number): ChangedFileRow => ({
  file: path,
  status: "A",
  added: 0,
  removed: 0,
  binary: true,
  ...(size === undefined ? {} : { size }),
});

describe("binary file facts", () => {
  it.each([
    [
      "a new executable",
      "diff --git a/run b/run\nnew file mode 100755\nindex 0000000..a1b2c3d\nBinary files /dev/null and b/run differ\n",
      file("run", 2048),
      [
        ["Type", "New file — Executable"],
        ["Object", "0000000..a1b2c3d"],
        ["Size", "2.0 KB"],
      ],
    ],
    [
      "a deleted image",
      "diff --git a/i.png b/i.png\ndeleted file mode 100644\nindex a1b2c3d..0000000\nBinary files a/i.png and /dev/null differ\n",
      file("i.png"),
      [
        ["Type", "Deleted — Regular file"],
        ["Object", "a1b2c3d..0000000"],
      ],
    ],
    [
      "a renamed file whose mode changed, typed by its new name",
      "diff --git a/x.bin b/y.pdf\nold mode 100644\nnew mode 100755\nsimilarity index 90%\nrename from x.bin\nrename to y.pdf\nindex 1111111..2222222\nGIT binary patch\nliteral 10\nindex 3\n",
      file("x.bin → y.pdf", 10),
      [
        ["Old mode", "Regular file"],
        ["New mode", "Executable"],
        ["Similarity", "90%"],
        ["Renamed from", "x.bin"],
        ["Renamed to", "y.pdf"],
        ["Object", "1111111..2222222"],
        ["Size", "10 B"],
        ["Type", "PDF document"],
      ],
    ],
    ["nothing to tell", "", null, []],
  ])("for %s", (_name, raw, info, rows) => {
    expect(binaryFileRows(raw, info)).toEqual(rows);
  });
});

describe("LFS pointer facts", () => {
  const pointerDiff = [
    "diff --git a/art/logo.png b/art/logo.png",
    "index 1..2 100644",
    "--- a/art/logo.png",
    "+++ b/art/logo.png",
    "@@ -1,3 +1,3 @@",
    " version https://git-lfs.github.com/spec/v1",
    "-oid sha256:" + "a".repeat(64),
    "-size 1000",
    "+oid sha256:" + "0123456789abcdef".repeat(4),
    "+size 1572864",
  ].join("\n");

  it.each([
    [
      "the newest pointer",
      pointerDiff,
      file("art/logo.png", 99),
      [
        ["Type", "PNG image"],
        ["Size", "1.5 MB"],
        ["OID", "sha256:0123456789abcdef..."],
      ],
    ],
    ["no pointer: the row's size", "diff --git a/m.bin b/m.bin\n", file("m.bin", 5), [
      ["Type", "Binary data"],
      ["Size", "5 B"],
    ]],
    ["an unknown kind of file", "+oid sha256:abc\n+size 3\n", file("data.xyz"), [
      ["Type", "LFS tracked file"],
      ["Size", "3 B"],
      ["OID", "sha256:abc..."],
    ]],
    ["nothing to tell", "", null, []],
  ])("for %s", (_name, raw, info, rows) => {
    expect(lfsFileRows(raw, info)).toEqual(rows);
  });
});

describe("LFS image preview", () => {
  let container: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    resetIpcForTests();
    ({ container, root } = mount());
  });

  afterEach(() => {
    unmountAll();
    delete window.webkit;
    window.sessionStorage.clear();
    window.history.replaceState(null, "", "/");
    resetIpcForTests();
  });

  const render = (path: string) =>
    act(() =>
      root.render(
        <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: "/home/me/repo" }}>
          <LfsPointerCard raw="" fileInfo={file(path)} />
        </RepoTabContext.Provider>,
      ),
    );
  const desktop = () => {
    window.webkit = { messageHandlers: { korvane: { postMessage: async () => ({ ok: true, value: null }) } } };
  };
  const browser = () => window.history.replaceState(null, "", "/#token=beef01");
  const encoded = encodeURIComponent("/home/me/repo/art/my logo.PNG");

  it.each([
    ["the desktop shell", desktop, `korvane://app/local-file?path=${encoded}`],
    ["browser mode, with the token", browser, `/local-file?path=${encoded}&token=beef01`],
    ["no shell", () => {}, null],
  ])("shows the working-tree image through %s", (_name, setUp, src) => {
    setUp();
    render("art/my logo.PNG");
    expect(container.querySelector("img")?.getAttribute("src") ?? null).toBe(src);
  });

  it("hides the image when it cannot be read", () => {
    desktop();
    render("art/logo.png");
    act(() => {
      container.querySelector("img")!.dispatchEvent(new Event("error"));
    });
    expect(container.querySelector("img")).toBeNull();
  });

  it("shows no preview for a file that is no image", () => {
    desktop();
    render("video.mp4");
    expect(container.querySelector("img")).toBeNull();
  });
});
