#!/usr/bin/env bash
# with-openbox.sh COMMAND...: runs COMMAND on the X display in DISPLAY (e.g. under xvfb-run)
# with openbox managing its windows, and ends openbox afterwards. Exit status 77 (skipped)
# where openbox or xprop is missing.
set -u
for tool in openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-openbox.sh: $tool is not installed: skipped"
    exit 77
  fi
done

# openbox's built-in defaults, not the configuration of whoever runs the tests.
config=$(mktemp -d "${TMPDIR:-/tmp}/lumbra-openbox.XXXXXX")
XDG_CONFIG_HOME=$config openbox --sm-disable >"$config/openbox.log" 2>&1 &
openbox_pid=$!
finish() {
  kill "$openbox_pid" 2>/dev/null
  wait "$openbox_pid" 2>/dev/null
  rm -rf "$config"
}
trap finish EXIT

# Windows mapped before the window manager runs would be adopted late; wait for it to announce
# itself on the root window.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$openbox_pid" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  echo "with-openbox.sh: openbox did not start:" >&2
  cat "$config/openbox.log" >&2
  exit 1
fi

"$@"
status=$?
exit "$status"
