#!/usr/bin/env bash
# Formats every tracked C++ file with the project's clang-format, or with --check only
# reports the files that differ (exit 1 when there are any).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
  echo "format: clang-format-14 is not installed" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  if ! "$tool" --dry-run -Werror "${files[@]}" 2>/tmp/lumbra-format.$$; then
    grep -o '^[^:]*\.\(cpp\|h\)' /tmp/lumbra-format.$$ | sort -u | sed 's/^/not formatted: /' >&2
    rm -f /tmp/lumbra-format.$$
    echo "format: run scripts/format.sh to format them" >&2
    exit 1
  fi
  rm -f /tmp/lumbra-format.$$
else
  "$tool" -i "${files[@]}"
fi
