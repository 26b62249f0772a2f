#!/usr/bin/env bash
# Window test with a repository: the real desktop application under Xvfb, started as a user
# would from a terminal, `korvane /path/to/repo`, opens that repository in a tab and shows its
# two changed files; a second start without arguments brings the tab back from the page's
# local storage (WebKit keeps it under HOME) and shows them again. What the page shows is read
# through WebKit's remote inspector (the stylesheet applied, the rows of the unstaged list).
# The first start must leave the session, naming the repository, in the local storage; the
# second must read the repository's status, which the page writes to the debug log ("Status
# received" with the repository's counts) once debug logging is on. Debug logging is the
# page's own flag in that same local storage, set between the two starts. A screenshot of the
# display is kept after each start.
#
#   tests/shell/window_repo.sh <path to the korvane executable> [artefact directory]
#
# The artefact directory defaults to build/artifacts/window beside this source tree. The
# environment notes of window_smoke.sh apply here too.
set -euo pipefail

readonly START_TIMEOUT=60   # seconds until the page is loaded
readonly SHOW_TIMEOUT=60    # seconds from the page load until the repository shows
readonly EXIT_TIMEOUT=30    # seconds from SIGTERM to the end of the process

here=$(cd "$(dirname "$0")" && pwd)

# The page's local storage is an SQLite file somewhere under WebKit's data directory; its
# name and place vary between WebKit versions, so it is found by its table. Values are
# stored as UTF-16 text.
storage() {
  python3 - "$@" <<'PY'
import glob, os, sqlite3, sys

op, base = sys.argv[1], sys.argv[2]

def databases():
    for path in sorted(glob.glob(os.path.join(base, "**", "*"), recursive=True)):
        if not os.path.isfile(path) or path.endswith(("-wal", "-shm", "-journal")):
            continue
        with open(path, "rb") as f:
            if f.read(16) != b"SQLite format 3\x00":
                continue
        try:
            db = sqlite3.connect(f"file:{path}?mode={'rw' if op == 'set' else 'ro'}", uri=True)
            db.execute("SELECT key, value FROM ItemTable LIMIT 1")
        except sqlite3.Error:
            continue
        yield db

def text(value):
    if isinstance(value, bytes):
        return value.decode("utf-16-le", errors="replace")
    return str(value)

if op == "get":
    key = sys.argv[3]
    for db in databases():
        for (value,) in db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)):
            print(text(value))
            sys.exit(0)
    sys.exit(1)
elif op == "set":
    key, value = sys.argv[3], sys.argv[4]
    done = False
    for db in databases():
        db.execute("INSERT OR REPLACE INTO ItemTable (key, value) VALUES (?, ?)",
                   (key, value.encode("utf-16-le")))
        db.commit()
        done = True
    sys.exit(0 if done else 1)
PY
}

source "$here/window_common.sh"

if [[ "${1:-}" == "--inside-display" ]]; then
  bin=$2 repo=$3 artifacts=$4 ui_dir=$5
  inspector_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  log="$HOME/.korvane/log/korvane.log"
  webdata="$HOME/.korvane/webview/data"
  repo_name=${repo##*/}
  pid=

  fail() {
    echo "window repo: $1" >&2
    [[ -f $HOME/seen.txt ]] && echo "--- the page showed: $(cat "$HOME/seen.txt")" >&2
    echo "--- debug log" >&2; cat "$log" >&2 2>/dev/null || true
    echo "--- stderr (last 40 lines)" >&2; tail -n 40 "$HOME/stderr.txt" >&2 || true
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    exit 1
  }

  start() {
    [[ -f $log ]] && : >"$log"
    WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_port \
      "$bin" "$@" >"$HOME/stdout.txt" 2>"$HOME/stderr.txt" &
    pid=$!
    for ((i = 0; i < START_TIMEOUT * 10; i++)); do
      if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        fail "the program ended during start-up (status $status)"
      fi
      grep -q '\[webview\] page-load finished \[main\] korvane://app/' "$log" 2>/dev/null && return 0
      sleep 0.1
    done
    fail "no main page-load breadcrumb after ${START_TIMEOUT}s"
  }

  # Waits until `$1` (a command) succeeds, while the program still runs.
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

  stop() {
    kill -TERM "$pid"
    for ((i = 0; i < EXIT_TIMEOUT * 10; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "still running ${EXIT_TIMEOUT}s after SIGTERM"
    wait "$pid" && status=0 || status=$?
    ((status == 0)) || fail "exit status $status after SIGTERM"
    pid=
  }

  session_names_repo() {
    local session
    session=$(storage get "$webdata" korvane:session 2>/dev/null) || return 1
    [[ $session == *"\"repoPath\":\"$repo\""* ]]
  }
  # The page, styled, lists the modified and the untracked file as unstaged.
  shows_changes() {
    local seen
    seen=$(probe '(() => {
      const rules = [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0);
      const list = document.querySelector(`[role="listbox"][aria-label="Unstaged files"]`);
      const rows = list ? [...list.querySelectorAll(`[role="option"]`)].map((o) => o.dataset.path) : [];
      return (rules > 0 ? "styled" : "unstyled") + " " + rows.sort().join(",");
    })()' 2>/dev/null) || return 1
    echo "$seen" >"$HOME/seen.txt"
    [[ $seen == "styled notes.txt,todo.md" ]]
  }
  status_was_read() {
    grep -F 'Status received' "$log" 2>/dev/null | grep -F "\"repo\":\"$repo\"" |
      grep -F '"stagedCount":0' | grep -qF '"unstagedCount":2'
  }
  watching() {
    grep -F 'Started watching repo' "$log" 2>/dev/null | grep -qF "\"repo\":\"$repo\""
  }

  # 1. Opened from the command line: a tab showing the repository's changes, kept in the
  #    session.
  start "$repo"
  await "unstaged notes.txt and todo.md on a styled page" shows_changes
  await "session naming $repo in the page's local storage" session_names_repo
  sleep 1  # the diff pane and the commit list finish drawing
  screenshot launch
  stop

  # 2. Started again without arguments, with debug logging on: the tab comes back, the
  #    repository's status is read and its changes are shown again.
  storage set "$webdata" korvane:debugLogging true || fail "the page's local storage was not found"
  start
  await "unstaged notes.txt and todo.md after the restart" shows_changes
  await "'Status received' line for $repo with its two unstaged files" status_was_read
  await "'Started watching repo' line for $repo" watching
  sleep 1
  screenshot restore
  stop
  echo "window repo: opened $repo_name from the command line and restored it in a second start"
  exit 0
fi

window_setup window_repo "$@"

# A repository with one modified and one untracked file, made with the git CLI alone.
mkdir -p "$home/projects/window-demo"
repo=$(realpath "$home/projects/window-demo")
g() { git -C "$repo" -c user.name="Erin Example" -c user.email=erin@example.test "$@" >/dev/null; }
g init -q -b main
printf 'alpha\nbeta\ngamma\n' >"$repo/notes.txt"
g add notes.txt
g commit -q -m "Add notes"
printf 'alpha\nBETA changed from the window test\ngamma\n' >"$repo/notes.txt"
printf 'a new file\n' >"$repo/todo.md"

env -u WAYLAND_DISPLAY -u DISPLAY \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" GIT_CONFIG_NOSYSTEM=1 \
  GDK_BACKEND=x11 NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout --kill-after=10 $((2 * (START_TIMEOUT + SHOW_TIMEOUT + EXIT_TIMEOUT) + 30)) \
  xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
  bash "$(realpath "$0")" --inside-display "$(realpath "$bin")" "$repo" "$(realpath "$artifacts")" "$ui_dir"
