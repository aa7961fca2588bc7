#!/usr/bin/env bash
# The Windows build is reproducible: a second build of the same commit, in a
# folder of its own, gives the same executables and the same zip, byte for
# byte, as the first one.
#   tests/win/reproducible_test.sh FIRST_BUILD ZIP
# FIRST_BUILD is the windows-release preset's folder, ZIP the archive its
# package preset made.
set -euo pipefail
cd "$(dirname "$0")/../.."
first=$(realpath "$1")
zip=$(realpath "$2")

again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT
cmake --preset windows-release -B "$again" >"$again.log" 2>&1 || { tail -n 20 "$again.log" >&2; exit 1; }
cmake --build "$again" >>"$again.log" 2>&1 || { tail -n 20 "$again.log" >&2; exit 1; }
(cd "$again" && cpack -G ZIP -B "$again/packages") >>"$again.log" 2>&1 || { tail -n 20 "$again.log" >&2; exit 1; }
rm -f "$again.log"

failures=0
for exe in sovrelin.exe sovrelin-tool.exe; do
    if cmp "$first/$exe" "$again/$exe"; then
        echo "$exe: the same bytes in both builds"
    else
        failures=$((failures + 1))
    fi
done
if cmp "$zip" "$again/packages/$(basename "$zip")"; then
    echo "$(basename "$zip"): the same bytes in both builds"
else
    failures=$((failures + 1))
fi
if [ $failures -gt 0 ]; then
    echo "reproducible build: $failures differ" >&2
    exit 1
fi
