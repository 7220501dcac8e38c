#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated logger and updates it.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
ensure_packages
build_tree build
echo "Build finished: programs are in build/bin/."
