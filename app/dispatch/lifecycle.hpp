#pragma once
// The shell-independent steps of start-up, page loads and exit. Both shells call them.

#include <string>

namespace korvane::app {

// The set-up steps, on the main thread once the event loop is ready and the shell
// (events, ShellControl) is installed: debug log to the normal file, the "app setup"
// breadcrumb, the watchdog started, the binary resolver configured. Building the native
// menu from menu_model() is the desktop shell's own step after this.
void on_setup();

// The page-load breadcrumb "page-load {started|finished} [{label}] {url}" in "webview".
void on_page_load(const std::string& label, bool finished, const std::string& url);

// The "app exit" breadcrumb in "lifecycle", and running clones stopped (their directories
// cleaned up) before this returns; the shell then saves its window state.
void on_exit();

}  // namespace korvane::app
