#!/usr/bin/env bash
# Builds the Debian packages into DIR (default build/) and checks them: lintian without
# errors, the packages unpacked into a scratch root, the simulator from there serving an
# update to the updater from there without the source tree, the manual pages rendering and
# the udev rule and the maintainer scripts that apply it checked. LUMBRA_JOBS: build jobs
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
dir=${1:-build}
source_tree=$PWD

ensure_packages --tests
configure_tree "$dir"
cmake --build "$dir" -j"${LUMBRA_JOBS:-$(nproc)}"
(cd "$dir" && rm -f ./*.deb && cpack -G DEB >/dev/null)
mapfile -t debs < <(ls "$dir"/*.deb)
echo "Packages: ${debs[*]}"

echo "== lintian"
set +e
findings=$(lintian --fail-on error "${debs[@]}" 2>&1)
status=$?
set -e
printf '%s\n' "$findings" | grep -v "running with root privileges" || true
if [ "$status" -ne 0 ]; then
  echo "package check: lintian reports errors" >&2
  exit 1
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/lumbra-package.XXXXXX")
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done

echo "== programs from the packages, away from the source tree"
for program in lumbra-sim lumbra-update-cli lumbra-update lumbra-station; do
  if grep -q -F "$source_tree" "$root/usr/bin/$program"; then
    echo "package check: $program refers to the source tree $source_tree" >&2
    exit 1
  fi
done
(cd "$root" && exec ./usr/bin/lumbra-sim --link "$root/ttyLOGGER" --exit-after-update >"$root/sim.out" 2>&1) &
sim_pid=$!
for _ in $(seq 50); do [ -e "$root/ttyLOGGER" ] && break; sleep 0.1; done
(cd "$root" && ./usr/bin/lumbra-update-cli --port "$root/ttyLOGGER" --yes >"$root/cli.out" 2>&1)
wait "$sim_pid"
sim_pid=""
grep -q "succesfully completed" "$root/cli.out"
echo "update from the packaged programs completed"
station_help=$(cd "$root" && ./usr/bin/lumbra-station --help)
grep -q -- "--port" <<<"$station_help"
echo "the packaged station window answers --help"

echo "== manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1 || true)
  if ! MANPAGER=cat man -l "$page" >/dev/null || [ -n "$warnings" ]; then
    echo "package check: $page: $warnings" >&2
    exit 1
  fi
  echo "renders: $(basename "$page")"
done

echo "== udev rule and the scripts that apply it"
scripts_dir="$root/control"
mkdir -p "$scripts_dir"
for deb in "${debs[@]}"; do
  if dpkg-deb -I "$deb" postinst >/dev/null 2>&1; then dpkg-deb -e "$deb" "$scripts_dir"; fi
done
python3 scripts/check_udev_rules.py "$root"/usr/lib/udev/rules.d/*.rules \
  --maintainer-scripts "$scripts_dir/postinst" "$scripts_dir/postrm"
echo "package checks passed"
