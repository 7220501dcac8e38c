# Shared by test.sh --windows: a private wine prefix with one wineserver kept running while
# the Windows tests run (wine processes start faster, and the server's own messages,
# thousands of lines on a hung-up serial line, go to a log instead of the test output).
# Source it; it defines functions only.

# start_wine PREFIX [KEEPER.exe]: prepares the prefix (once) and starts its wineserver; with
# KEEPER (tests/win32/desktop_keeper.cpp), also the prefix's desktop process, kept running.
start_wine() {
  export WINEPREFIX=$1
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installation prompt in a fresh prefix, and no desktop menu entries
  # for the installer's Start-menu entry; any that wine still makes go into the prefix,
  # not into the home folder.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
  export XDG_DATA_HOME=$WINEPREFIX/xdg/data XDG_CONFIG_HOME=$WINEPREFIX/xdg/config
  mkdir -p "$WINEPREFIX" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  WINESERVER_LOG=$WINEPREFIX/wineserver.log
  wineserver -f -p >>"$WINESERVER_LOG" 2>&1 &
  WINESERVER_PID=$!
  # Also starts the prefix's services, which live as long as the server: started here,
  # their output goes to the log and they hold no test's output open.
  if [ -f "$WINEPREFIX/system.reg" ]; then
    wineboot >>"$WINESERVER_LOG" 2>&1
  else
    echo "Preparing the wine prefix $WINEPREFIX"
    wineboot -i >>"$WINESERVER_LOG" 2>&1
  fi
  if [ -n "${2:-}" ]; then
    start_desktop "$2" || return 1
  fi
}

# start_desktop KEEPER.exe: starts the keeper and waits until it has its window, so that the
# desktop process is up, its output in the log, before any test starts a program.
start_desktop() {
  local ready=$WINEPREFIX/keeper.ready line=
  rm -f "$ready" && mkfifo "$ready"
  wine "$1" >"$ready" 2>>"$WINESERVER_LOG" </dev/null &
  if ! read -r -t 60 line <"$ready" || [ "${line%$'\r'}" != ready ]; then
    echo "start_wine: the desktop keeper did not start (see $WINESERVER_LOG)" >&2
    rm -f "$ready"
    return 1
  fi
  rm -f "$ready"
}

# stop_wine: ends the prefix's wine processes and its server.
stop_wine() {
  [ -n "${WINESERVER_PID:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  wait "$WINESERVER_PID" 2>/dev/null || true
  WINESERVER_PID=
}

# The window tests' display: scripts/display.sh's start_display --wm and stop_display. Start
# it before the wine prefix, so that wine's desktop process uses it too.
. "$(dirname "${BASH_SOURCE[0]}")/display.sh"
