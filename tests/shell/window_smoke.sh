#!/usr/bin/env bash
# Window smoke test: starts the real desktop application under Xvfb with a private HOME, waits
# until the debug log shows the main page loaded and the set-up done, asks the program to quit
# the way a session manager does (SIGTERM), and checks that it ran its exit steps: "app exit"
# is the last line of the log, the window state was saved, and the exit status is 0.
#
#   tests/shell/window_smoke.sh <path to the korvane executable>
#
# Environment notes, for CI (root, no session bus, no GPU):
# - WebKitGTK's 4.1 API runs without its bubblewrap sandbox unless asked for one, so no
#   WEBKIT_DISABLE_SANDBOX_* switch is needed even as root.
# - NO_AT_BRIDGE=1: there is no accessibility bus to wait for.
# - ASAN_OPTIONS=detect_leaks=0: GTK, fontconfig and WebKit keep caches until the process
#   ends; the leak report would list those. Memory errors still fail the run.
set -euo pipefail

readonly START_TIMEOUT=60   # seconds until both start breadcrumbs are there
readonly EXIT_TIMEOUT=30    # seconds from SIGTERM to the end of the process

if [[ "${1:-}" == "--inside-display" ]]; then
  bin=$2
  log="$HOME/.korvane/log/korvane.log"
  "$bin" >"$HOME/stdout.txt" 2>"$HOME/stderr.txt" &
  pid=$!

  fail() {
    echo "window smoke: $1" >&2
    echo "--- debug log" >&2; cat "$log" >&2 2>/dev/null || true
    echo "--- stderr (last 40 lines)" >&2; tail -n 40 "$HOME/stderr.txt" >&2 || true
    kill -KILL "$pid" 2>/dev/null || true
    exit 1
  }

  started=0
  for ((i = 0; i < START_TIMEOUT * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && status=0 || status=$?
      fail "the program ended during start-up (status $status)"
    fi
    if grep -q '\[lifecycle\] app setup$' "$log" 2>/dev/null &&
       grep -q '\[webview\] page-load finished \[main\] korvane://app/' "$log" 2>/dev/null; then
      started=1
      break
    fi
    sleep 0.1
  done
  ((started)) || fail "no 'app setup' and main page-load breadcrumbs after ${START_TIMEOUT}s"

  kill -TERM "$pid"
  for ((i = 0; i < EXIT_TIMEOUT * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running ${EXIT_TIMEOUT}s after SIGTERM"
  wait "$pid" && status=0 || status=$?
  ((status == 0)) || fail "exit status $status after SIGTERM"

  [[ "$(tail -n 1 "$log")" == *"[lifecycle] app exit" ]] || fail "'app exit' is not the last log line"
  grep -q '"main"' "$HOME/.korvane/.window-state.json" 2>/dev/null ||
    fail "the window state of main was not saved on exit"
  echo "window smoke: started, loaded the page, quit cleanly"
  exit 0
fi

bin=${1:?usage: window_smoke.sh <path to korvane>}
[[ -x "$bin" ]] || { echo "window smoke: $bin is not an executable" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "window smoke: xvfb-run is not installed" >&2; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-smoke-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"

env -u WAYLAND_DISPLAY -u DISPLAY \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
  GDK_BACKEND=x11 NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout --kill-after=10 $((START_TIMEOUT + EXIT_TIMEOUT + 30)) \
  xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
  bash "$(realpath "$0")" --inside-display "$(realpath "$bin")"
