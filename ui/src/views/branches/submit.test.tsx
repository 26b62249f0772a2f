import { act, useEffect, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useDialogSubmit } from "./submit";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Submit = ReturnType<typeof useDialogSubmit>;
const seen: { submit?: Submit; outerRunning?: boolean } = {};

function Own() {
  const submit = useDialogSubmit();
  useEffect(() => void (seen.submit = submit));
  return null;
}

/** The flag lives one level up, as in a dialog that must not close while its action runs. */
function Shared() {
  const [running, setRunning] = useState(false);
  useEffect(() => void (seen.outerRunning = running));
  return <SharedBody running={running} setRunning={setRunning} />;
}
function SharedBody({ running, setRunning }: { running: boolean; setRunning: (running: boolean) => void }) {
  const submit = useDialogSubmit([running, setRunning]);
  useEffect(() => void (seen.submit = submit));
  return null;
}

function deferred() {
  let settle!: { resolve: () => void; reject: (e: unknown) => void };
  const promise = new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

let root: Root;
beforeEach(() => {
  root = createRoot(document.createElement("div"));
});
afterEach(() => {
  act(() => root.unmount());
  seen.submit = undefined;
  seen.outerRunning = undefined;
});

/** Fails one run, then starts a second and reports what shows while it is pending. */
async function retryAfterFailure(keepError: boolean) {
  await act(() => seen.submit!.run(() => Promise.reject(new Error("cannot lock ref"))));
  expect(seen.submit!.error).toBe("cannot lock ref");
  expect(seen.submit!.running).toBe(false);
  const second = deferred();
  let done!: Promise<void>;
  act(() => {
    done = seen.submit!.run(() => second.promise, { keepError });
  });
  const during = { error: seen.submit!.error, running: seen.submit!.running };
  await act(async () => {
    second.resolve();
    await done;
  });
  return { during, after: { error: seen.submit!.error, running: seen.submit!.running } };
}

describe("useDialogSubmit", () => {
  it.each([
    { keepError: false, shownWhileRetrying: null },
    { keepError: true, shownWhileRetrying: "cannot lock ref" },
  ])("a retry after a failure (keepError $keepError) shows $shownWhileRetrying while it runs", async ({ keepError, shownWhileRetrying }) => {
    act(() => root.render(<Own />));
    const { during, after } = await retryAfterFailure(keepError);
    expect(during).toEqual({ error: shownWhileRetrying, running: true });
    // Success never clears the message itself: the dialog closes instead.
    expect(after).toEqual({ error: shownWhileRetrying, running: false });
  });

  it("drives a flag held outside the body, and clears it after a failure", async () => {
    act(() => root.render(<Shared />));
    const pending = deferred();
    let done!: Promise<void>;
    act(() => {
      done = seen.submit!.run(() => pending.promise);
    });
    expect(seen.outerRunning).toBe(true);
    expect(seen.submit!.running).toBe(true);
    await act(async () => {
      pending.reject("remote rejected");
      await done;
    });
    expect(seen.outerRunning).toBe(false);
    expect(seen.submit!.error).toBe("remote rejected");
  });
});
