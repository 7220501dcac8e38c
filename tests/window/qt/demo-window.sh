#!/usr/bin/env bash
# demo-window.sh SOURCE_DIR BUILD_DIR: runs ./demo.sh --fast in window mode on the display in
# DISPLAY (with a window manager: see scripts/display.sh --wm) and answers the window with keys as a
# user would. Once the logger is updated; once the window is closed at once. Checks the outcome
# line, the exit status and the saved report. Exit status 77 (skipped) without xdotool.
set -u
src=$1
build=$2
if ! command -v xdotool >/dev/null 2>&1; then
  echo "demo-window.sh: xdotool is not installed: skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/lumbra-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Settings of our own: the normal mode, which asks before an update.
export XDG_CONFIG_HOME=$work/config
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The id of the visible window titled exactly $1, once there is one.
window() {
  timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}
# Activates the window titled $1 and types the keys that follow.
keys() {
  local id
  id=$(window "$1")
  [ -n "$id" ] || return 1
  shift
  xdotool windowactivate --sync "$id" && xdotool key --clearmodifiers "$@"
}

run_demo() {
  LUMBRA_BUILD_DIR=$build "$src/demo.sh" --fast >"$work/$1.out" 2>&1 &
  demo_pid=$!
}
finish_demo() {
  demo_status=0
  wait "$demo_pid" || demo_status=$?
  cat "$work/$1.out"
}

report=$build/demo/report.txt

echo "== an update: Update, Yes, OK, then close the window"
run_demo updated
keys "Lumbra Firmware Update" Tab space || fail "no main window"
keys Confirm Return || fail "no question before the update"
keys Information Return || fail "no notice at the end of the run"
keys "Lumbra Firmware Update" alt+F4
finish_demo updated
[ "$demo_status" -eq 0 ] || fail "exit status $demo_status after an update"
grep -qx "Outcome: the logger was updated." "$work/updated.out" || fail "no outcome line for the update"
grep -q "Update Lumbra V1.16 succesfully completed.$" "$report" || fail "the report lacks the completion"
grep -q "Start at serial port" "$report" || fail "the report lacks the start"

echo "== no update: the window closed at once"
run_demo closed
keys "Lumbra Firmware Update" alt+F4 || fail "no main window"
finish_demo closed
[ "$demo_status" -ne 0 ] || fail "exit status 0 without an update"
grep -qx "Outcome: the logger was not updated." "$work/closed.out" || fail "no outcome line for no update"
[ -f "$report" ] || fail "no report file"

[ "$failures" -eq 0 ]
