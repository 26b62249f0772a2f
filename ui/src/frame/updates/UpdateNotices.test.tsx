import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { UpdateBanner, UpdateIndicator } from "./UpdateNotices";
import { INITIAL_UPDATE_STATE, type UpdateState } from "./updateState";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLDivElement;
const onDownloadAndInstall = vi.fn();
const onDismiss = vi.fn();

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  onDownloadAndInstall.mockClear();
  onDismiss.mockClear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const pending: UpdateState = {
  ...INITIAL_UPDATE_STATE,
  available: { id: 1, version: "1.2.0", notes: null, date: null },
  version: "1.2.0",
};

function render(state: UpdateState, Notice: typeof UpdateBanner) {
  act(() =>
    root.render(
      <TooltipProvider>
        <Notice state={state} onDownloadAndInstall={onDownloadAndInstall} onDismiss={onDismiss} />
      </TooltipProvider>,
    ),
  );
  return container.textContent ?? "";
}

const button = (label: string) =>
  [...container.querySelectorAll("button")].find((b) => b.textContent === label || b.getAttribute("aria-label") === label);

describe.each([
  {
    Notice: UpdateBanner,
    texts: {
      available: "Korvane v1.2.0 is availableUpdate",
      downloading: "Downloading update v1.2.0...42%",
      error: "Update failed: bad signatureRetry",
      installed: "Update installed — restarting...",
    },
    download: "Update",
    retry: "Retry",
  },
  {
    Notice: UpdateIndicator,
    texts: {
      available: "v1.2.0 available",
      downloading: "Downloading v1.2.0 (42%)",
      error: "Update failed",
      installed: "Restarting…",
    },
    download: "Download and install update",
    retry: "Retry update",
  },
])("$Notice.name", ({ Notice, texts, download, retry }) => {
  it("shows nothing without a pending update or once it is dismissed", () => {
    expect(render(INITIAL_UPDATE_STATE, Notice)).toBe("");
    expect(render({ ...pending, dismissed: true }, Notice)).toBe("");
  });

  it.each([
    { name: "available", state: pending },
    { name: "downloading", state: { ...pending, downloading: true, progress: 42, error: "old" } },
    { name: "error", state: { ...pending, error: "bad signature" } },
    { name: "installed", state: { ...pending, readyToInstall: true, downloading: true } },
  ] as { name: keyof typeof texts; state: UpdateState }[])("says what the state is: $name", ({ name, state }) => {
    expect(render(state, Notice).trim()).toBe(texts[name]);
  });

  it("downloads, retries and dismisses through its buttons", () => {
    render(pending, Notice);
    act(() => button(download)?.click());
    act(() => button("Dismiss update")?.click());
    render({ ...pending, error: "bad signature" }, Notice);
    act(() => button(retry)?.click());
    expect(onDownloadAndInstall).toHaveBeenCalledTimes(2);
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
