#!/usr/bin/env bash
# A private virtual X display for the window tests, optionally with a window manager.
#
#   scripts/display.sh [--wm] [--] COMMAND...   runs COMMAND on a display of its own and
#                                               removes the display afterwards; exit status
#                                               COMMAND's, 77 (skipped) without Xvfb (or
#                                               openbox with --wm), 1 if the display fails
#   . scripts/display.sh; start_display [--wm]; ...; stop_display
#                                               the same for a shell that runs several programs
#
# The server picks a free display number itself (-displayfd), so displays of other tests or
# other users never collide. DISPLAY is set only once the server answers, and, with --wm,
# once openbox has announced itself on the root window: windows mapped before the window
# manager runs would be adopted late.

LUMBRA_SCREEN=${LUMBRA_SCREEN:-1280x1024x24}

# display_answers: true once the server in DISPLAY answers a request.
display_answers() {
  xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
}

# wm_announced: true once a window manager has set its check window on the root window.
wm_announced() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

# wait_for CONDITION PID WHAT: polls CONDITION every 0.1 s for up to 30 s while PID lives.
wait_for() {
  local condition=$1 pid=$2 what=$3
  for _ in $(seq 1 300); do
    "$condition" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  "$condition" && return 0
  echo "display.sh: $what did not start" >&2
  return 1
}

# start_display [--wm]: starts Xvfb (and openbox with --wm) and exports DISPLAY.
start_display() {
  local wm=
  [ "${1:-}" = --wm ] && wm=1
  LUMBRA_DISPLAY_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lumbra-display.XXXXXX")
  # -noreset: by default the server resets when its last client leaves, and a client that
  # connects meanwhile (openbox right after the readiness check) fails to open the display.
  Xvfb -displayfd 3 -screen 0 "$LUMBRA_SCREEN" -nolisten tcp -noreset 3>"$LUMBRA_DISPLAY_DIR/number" \
    >"$LUMBRA_DISPLAY_DIR/xvfb.log" 2>&1 &
  XVFB_PID=$!
  # Xvfb writes the number once it accepts clients.
  local _
  for _ in $(seq 1 300); do
    [ -s "$LUMBRA_DISPLAY_DIR/number" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$LUMBRA_DISPLAY_DIR/number" ]; then
    echo "display.sh: Xvfb did not start:" >&2
    cat "$LUMBRA_DISPLAY_DIR/xvfb.log" >&2
    stop_display
    return 1
  fi
  export DISPLAY=:$(head -n 1 "$LUMBRA_DISPLAY_DIR/number")
  wait_for display_answers "$XVFB_PID" "the X server on $DISPLAY" || { stop_display; return 1; }
  [ -n "$wm" ] || return 0
  # openbox's built-in defaults, not the configuration of whoever runs the tests.
  mkdir -p "$LUMBRA_DISPLAY_DIR/config"
  XDG_CONFIG_HOME=$LUMBRA_DISPLAY_DIR/config openbox --sm-disable >"$LUMBRA_DISPLAY_DIR/openbox.log" 2>&1 &
  OPENBOX_PID=$!
  if ! wait_for wm_announced "$OPENBOX_PID" "openbox on $DISPLAY"; then
    cat "$LUMBRA_DISPLAY_DIR/openbox.log" >&2
    stop_display
    return 1
  fi
}

# stop_display: ends the window manager and the server and removes their files.
stop_display() {
  if [ -n "${OPENBOX_PID:-}" ]; then
    kill "$OPENBOX_PID" 2>/dev/null || true
    wait "$OPENBOX_PID" 2>/dev/null || true
    OPENBOX_PID=
  fi
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  [ -n "${LUMBRA_DISPLAY_DIR:-}" ] && rm -rf "$LUMBRA_DISPLAY_DIR"
  LUMBRA_DISPLAY_DIR=
  return 0
}

# Run as a program: COMMAND on a display of its own.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  wm=()
  [ "${1:-}" = --wm ] && { wm=(--wm); shift; }
  [ "${1:-}" = -- ] && shift
  needed=(Xvfb xprop)
  [ ${#wm[@]} -gt 0 ] && needed+=(openbox)
  for tool in "${needed[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "display.sh: $tool is not installed: skipped"
      exit 77
    fi
  done
  trap stop_display EXIT
  trap 'exit 143' TERM INT HUP
  start_display "${wm[@]}" || exit 1
  "$@"
  exit $?
fi
