# Shared by demo.sh and test.sh: install missing Debian packages, configure and build.
# Source it; it defines functions only.

LUMBRA_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libcli11-dev libudev-dev
  qt6-base-dev srecord xvfb xauth clang libclang-rt-14-dev libbenchmark-dev clang-format-14
)

# The Windows build: the cross compiler, wine to run its tests, NSIS for the installer and
# GoogleTest's sources to build it for Windows.
LUMBRA_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine wine64 nsis googletest python3
)

# ensure_packages [PACKAGES...]: installs those missing (default: LUMBRA_PACKAGES).
ensure_packages() {
  local missing=()
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${LUMBRA_PACKAGES[@]}")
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

configure_tree() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}

# build_tree DIR [cmake options...]: configure (once) and build everything into DIR.
build_tree() {
  configure_tree "$@"
  cmake --build "$1" -j"$(nproc)"
}

# build_programs DIR: configure (once) and build only the programs, not the tests.
build_programs() {
  configure_tree "$1"
  cmake --build "$1" -j"$(nproc)" --target lumbra-update lumbra-update-cli lumbra-sim
}
