#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   ./test.sh           normal build in build/
#   ./test.sh --asan    ASan+UBSan build in build-asan/
#   ./test.sh --tsan    TSan build in build-tsan/ (all but the Qt window tests)
#   ./test.sh --windows Windows build in build-windows/ (mingw-w64), its tests under wine
#                       in a private prefix (build-windows/wine) on a private virtual
#                       display, screenshots of the window in build-windows/screenshots/,
#                       and the installer
# Further arguments go to ctest (e.g. -R link).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh

dir=build
opts=()
ctest_args=()
windows=
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    --asan) dir=build-asan; opts+=(-DLUMBRA_SANITIZE=address) ;;
    # Qt, GLib and libdbus are not built with ThreadSanitizer, which then takes the window's
    # cross-thread posting through Qt's own locks for races: the Qt window tests are left out.
    --tsan) dir=build-tsan; opts+=(-DLUMBRA_SANITIZE=thread); ctest_args+=(-E '^gui\.') ;;
    *) ctest_args+=("$arg") ;;
  esac
done
[ "${CI:-}" = "true" ] && opts+=(-DLUMBRA_WERROR=ON)

if [ -n "$windows" ]; then
  ensure_packages --windows
  scripts/format.sh --check
  # The end-to-end tests drive the Linux build's simulator, the station paths its updater too.
  build_targets build lumbra-sim lumbra-update-cli
  # Warnings of the cross build are shown, not fatal: the Linux builds are the gate.
  build_tree build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
  . scripts/wine.sh
  trap 'stop_wine; stop_display' EXIT
  start_display --wm
  start_wine "$PWD/build-windows/wine" "$PWD/build-windows/bin/win32_desktop_keeper.exe"
  cd build-windows
  ctest --output-on-failure -j"$(nproc)" "${ctest_args[@]}"
  exit
fi

ensure_packages --tests
scripts/format.sh --check
build_tree "$dir" "${opts[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$dir"
# The tests mostly wait (read time-outs, the simulator's delays, the update's pauses): four at
# once used under half a core on the 2-core machine, so twice as many run as there are cores.
# The sanitizers slow them several times: one per core there.
jobs=$(nproc)
[ "$dir" = build ] && jobs=$((2 * jobs))
ctest --output-on-failure -j"$jobs" "${ctest_args[@]}"
