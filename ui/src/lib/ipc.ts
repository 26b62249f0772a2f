// The page's way to the native side, in four parts: the transport (the only code that knows
// the WebKit handler and the browser-mode endpoints), the typed commands, the typed events,
// and the window's shell facilities. Views import from here.

export * from "./ipc/transport";
export * from "./ipc/commands";
export * from "./ipc/events";
export * from "./ipc/window";
