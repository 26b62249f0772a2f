#!/usr/bin/env bash
# Window test of the merge editor's window: the real desktop application under Xvfb, started
# on a repository stopped in a merge with a conflict, as `korvane /path/to/repo`. A click on
# the toolbar's operation chip opens the conflicts dialog; its "Open 3-Way Merge Editor" opens
# the second window, whose page (index.html?window=merge) loads and draws, while the dialog
# reads "Merge Editor Open". What the pages show is read through WebKit's remote inspector;
# screenshots of the display are kept with the dialog and with the editor's window.
#
#   tests/shell/window_merge.sh <path to the korvane executable> [artefact directory]
#
# The artefact directory defaults to build/artifacts/window beside this source tree. The
# environment notes of window_smoke.sh apply here too.
set -euo pipefail

readonly START_TIMEOUT=60   # seconds until the main page is loaded
readonly SHOW_TIMEOUT=60    # seconds for each step the page takes after a click
readonly EXIT_TIMEOUT=30    # seconds from SIGTERM to the end of the process
readonly MERGE_PAGE=korvane://app/index.html?window=merge

here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_common.sh"

if [[ "${1:-}" == "--inside-display" ]]; then
  bin=$2 repo=$3 artifacts=$4 ui_dir=$5
  inspector_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  log="$HOME/.korvane/log/korvane.log"
  pid=

  fail() {
    echo "window merge: $1" >&2
    echo "--- debug log" >&2; cat "$log" >&2 2>/dev/null || true
    echo "--- stderr (last 40 lines)" >&2; tail -n 40 "$HOME/stderr.txt" >&2 || true
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    exit 1
  }

  # Waits until `$2...` (a command) succeeds, while the program still runs; $1 names it.
  await() {
    local what=$1 deadline=$((SECONDS + SHOW_TIMEOUT)); shift
    while ((SECONDS < deadline)); do
      kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $what"
      "$@" && return 0
      sleep 0.2
    done
    fail "no $what after ${SHOW_TIMEOUT}s"
  }

  screenshot() {
    xwd -root -silent -out "$HOME/screen.xwd" || fail "xwd could not read the display"
    xwd_to_png "$HOME/screen.xwd" "$artifacts/$1.png" || fail "the screenshot could not be converted"
  }

  # Clicks the first enabled button of the main page whose text holds $1 (a JSON string).
  click() {
    [[ $(probe "(() => {
      const b = [...document.querySelectorAll('button')].find((b) => !b.disabled && b.textContent.includes($1));
      if (!b) return 'none';
      b.click();
      return 'clicked';
    })()" 2>/dev/null) == clicked ]]
  }
  main_shows() {
    [[ $(probe "document.body.innerText.includes($1)" 2>/dev/null) == true ]]
  }
  merge_page_loaded() {
    grep -qF "[webview] page-load finished [merge-editor] $MERGE_PAGE" "$log" 2>/dev/null
  }
  merge_page_drawn() {
    [[ $(probe '(document.getElementById("root")?.childElementCount ?? 0) > 0' "$MERGE_PAGE" 2>/dev/null) == true ]]
  }

  WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_port \
    "$bin" "$repo" >"$HOME/stdout.txt" 2>"$HOME/stderr.txt" &
  pid=$!
  for ((i = 0; i < START_TIMEOUT * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
    grep -q '\[webview\] page-load finished \[main\] korvane://app/' "$log" 2>/dev/null && break
    sleep 0.1
  done
  ((i < START_TIMEOUT * 10)) || fail "no main page-load breadcrumb after ${START_TIMEOUT}s"

  await "the operation chip of the stopped merge" click '"MERGING"'
  await "the conflicts dialog" main_shows '"Open 3-Way Merge Editor"'
  sleep 1  # the dialog's opening animation
  screenshot merge-dialog
  await "the dialog's 'Open 3-Way Merge Editor'" click '"Open 3-Way Merge Editor"'
  await "the merge editor's page-load breadcrumb" merge_page_loaded
  await "the merge editor's page drawn" merge_page_drawn
  await "'Merge Editor Open' in the dialog" main_shows '"Merge Editor Open"'
  sleep 1  # the second window finishes drawing
  screenshot merge-editor

  kill -TERM "$pid"
  for ((i = 0; i < EXIT_TIMEOUT * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running ${EXIT_TIMEOUT}s after SIGTERM"
  wait "$pid" && status=0 || status=$?
  pid=
  ((status == 0)) || fail "exit status $status after SIGTERM"
  echo "window merge: the conflicts dialog opened the merge editor's window"
  exit 0
fi

window_setup window_merge "$@"

# A merge stopped on one conflicting file, made with the git CLI alone.
mkdir -p "$home/projects/merge-demo"
repo=$(realpath "$home/projects/merge-demo")
g() { git -C "$repo" -c user.name="Erin Example" -c user.email=erin@example.test "$@" >/dev/null; }
g init -q -b main
printf 'one\ntwo\nthree\n' >"$repo/c.txt"
g add c.txt
g commit -q -m base
g checkout -q -b topic
printf 'one\ntwo on topic\nthree\n' >"$repo/c.txt"
g commit -q -am topic
g checkout -q main
printf 'one\ntwo on main\nthree\n' >"$repo/c.txt"
g commit -q -am main
! g merge topic 2>/dev/null || { echo "window merge: the fixture merged without a conflict" >&2; exit 1; }

env -u WAYLAND_DISPLAY -u DISPLAY \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" GIT_CONFIG_NOSYSTEM=1 \
  GDK_BACKEND=x11 NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout --kill-after=10 $((START_TIMEOUT + 6 * SHOW_TIMEOUT + EXIT_TIMEOUT + 30)) \
  xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
  bash "$(realpath "$0")" --inside-display "$(realpath "$bin")" "$repo" "$(realpath "$artifacts")" "$ui_dir"
