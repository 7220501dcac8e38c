#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated logger and updates it. Ends with the
# outcome ("the logger was updated" or not; status 1 when it was not) and saves the report.
#   ./demo.sh          answers paced like a real logger at 9600 baud (the update takes minutes)
#   ./demo.sh --fast   answers at once (the update takes a few seconds)
#   ./demo.sh --cli    the command-line updater even where a display is available
# LUMBRA_BUILD_DIR chooses another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh

pace=(--pace)
force_cli=0
for arg in "$@"; do
  case "$arg" in
    --fast) pace=() ;;
    --cli) force_cli=1 ;;
    -h | --help) sed -n '2,8p' "$0" | cut -c3-; exit 0 ;;
    *) echo "demo.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

build=${LUMBRA_BUILD_DIR:-build}
ensure_packages
build_programs "$build"
echo "Build finished: programs are in $build/bin/."

work=$(mktemp -d "${TMPDIR:-/tmp}/lumbra-demo.XXXXXX")
sim_pid=""
report=""
finish() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  if [ -n "$report" ] && [ -s "$report" ]; then echo "Report: $report"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM

# The simulator runs in a session of its own, so that Ctrl-C reaches only the updater,
# which then ends its run cleanly; finish stops the simulator. It prints its port first, and
# ends by itself, with status 0, once an update has completed and the updater let go of the port.
setsid "$build/bin/lumbra-sim" "${pace[@]}" --exit-after-update >"$work/sim.out" 2>"$work/sim.err" </dev/null &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo.sh: the simulated logger did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
echo "Simulated Lumbra logger on $port${pace[*]:+ (paced like a real line; ./demo.sh --fast for a quick run)}"

# True when the simulated logger was updated: then it ended by itself with status 0.
logger_updated() {
  for _ in $(seq 1 30); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$sim_pid" 2>/dev/null && return 1
  local sim_status=0
  wait "$sim_pid" || sim_status=$?
  sim_pid=""
  [ "$sim_status" -eq 0 ]
}

mkdir -p "$build/demo"
report="$(cd "$build/demo" && pwd)/report.txt"
rm -f "$report"
status=0
if [ "$force_cli" -eq 0 ] && [ -x "$build/bin/lumbra-update" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the window: press Update, answer Yes, and close the window when you are done"
  echo "(the simulated logger serves one update)."
  echo "The window saves its report to $report when it closes."
  "$build/bin/lumbra-update" "port:$port" "report:$report" || status=$?
else
  echo "Updating with lumbra-update-cli; the report follows and goes to $report"
  set +e
  "$build/bin/lumbra-update-cli" --yes --port "$port" | (trap '' INT; tee "$report")
  status=${PIPESTATUS[0]}
  set -e
fi
if [ "$status" -ne 0 ]; then
  echo "demo.sh: the updater ended with exit status $status" >&2
fi
if logger_updated; then
  echo "Outcome: the logger was updated."
  echo "Demo finished."
else
  echo "Outcome: the logger was not updated."
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
