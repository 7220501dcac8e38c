# Shared by demo.sh and test.sh: install missing Debian packages, configure and build.
# Source it; it defines functions only.

# What building the programs needs (the demo); ccache keeps rebuilds short.
LUMBRA_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libcli11-dev nlohmann-json3-dev libudev-dev libsystemd-dev qt6-base-dev libxcb1-dev
)
# What the test suite and the package checks need besides.
LUMBRA_TEST_PACKAGES=(
  libgtest-dev libgmock-dev srecord xvfb xauth clang libclang-rt-14-dev libbenchmark-dev
  clang-format-14 lintian openbox x11-utils xdotool x11-apps man-db groff-base python3
  dbus-daemon python3-dbusmock
)

# The Windows build: the cross compiler, wine to run its tests, NSIS for the installer,
# GoogleTest's sources to build it for Windows, and a virtual display with a window manager
# for the window's tests.
LUMBRA_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine wine64 nsis googletest python3 clang-format-14 xvfb xauth openbox
  x11-utils x11-apps xdotool
)

# ensure_packages [--tests] [--windows]: installs what is missing for building the programs,
# and for the test suite or the Windows build.
ensure_packages() {
  local wanted=("${LUMBRA_BUILD_PACKAGES[@]}")
  local flag
  for flag in "$@"; do
    case "$flag" in
      --tests) wanted+=("${LUMBRA_TEST_PACKAGES[@]}") ;;
      --windows) wanted+=("${LUMBRA_WINDOWS_PACKAGES[@]}") ;;
    esac
  done
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: these packages are missing and you are not root (no sudo either):" >&2
      echo "  ${missing[*]}" >&2
      echo "Ask an administrator to run: apt-get install ${missing[*]}" >&2
      exit 1
    fi
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ccache finds earlier results in another checkout of the tree too, and keeps the results of
# test code, which includes a precompiled header (it refuses them without this sloppiness).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}

configure_tree() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    local launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}

# build_tree DIR [cmake options...]: configure (once) and build everything, tests included.
build_tree() {
  configure_tree "$@" -DBUILD_TESTING=ON
  cmake --build "$1" -j"$(nproc)"
}

# build_targets DIR TARGET...: configure (a new tree without the tests; a tree that has
# them keeps them) and build only the given targets.
build_targets() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ]; then
    configure_tree "$dir"
  else
    configure_tree "$dir" -DBUILD_TESTING=OFF
  fi
  cmake --build "$dir" -j"$(nproc)" --target "$@"
}

# build_programs DIR: the three programs.
build_programs() {
  build_targets "$1" lumbra-update lumbra-update-cli lumbra-sim
}
