#!/usr/bin/env bash
# `korvane --help` and `--version` on a machine without a display: they print on standard
# output and end with status 0, before anything needs a display; a folder named "--help" after
# "--" is still a folder, so that start does need one.
#
#   tests/shell/cli_info.sh <path to the korvane executable>
set -euo pipefail
bin=$1
home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-cli.XXXXXX")
trap 'rm -rf "$home"' EXIT

run() {  # run <args...>: sets out, err, status
  set +e
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" ASAN_OPTIONS=detect_leaks=0 "$bin" "$@" 2>"$home/err")
  status=$?
  set -e
  err=$(cat "$home/err")
}
fail() { echo "cli info: $1" >&2; echo "--- stdout"; echo "$out"; echo "--- stderr"; echo "$err"; exit 1; }

for flag in --help -h; do
  run "$flag"
  [[ $status -eq 0 ]] || fail "$flag ended with status $status"
  [[ $out == "Usage: korvane [path...]"* ]] || fail "$flag printed no usage"
  [[ $out == *"--serve"* && $out == *"--version"* ]] || fail "$flag leaves out options"
  [[ -z $err ]] || fail "$flag wrote to standard error"
done

run --version
[[ $status -eq 0 ]] || fail "--version ended with status $status"
[[ $out =~ ^Korvane\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$out'"
[[ -z $err ]] || fail "--version wrote to standard error"

# Help wins over browser mode: nothing is served.
run --serve --port 0 --help
[[ $status -eq 0 && $out == "Usage: korvane"* && $out != *"serving on"* ]] || fail "--serve --help served"

# Nothing was written under HOME (no log, no state): these answers start nothing.
[[ -z $(find "$home" -mindepth 1 ! -name err -print -quit) ]] || fail "--help or --version wrote under HOME"

run -- --help
[[ $status -ne 0 ]] || fail "a folder named --help after -- was taken for the option"
[[ $err == *"cannot open a display"* ]] || fail "without a display the window start did not say why"
[[ -z $out ]] || fail "the window start printed on standard output"
echo "cli info: ok"
