#!/usr/bin/env bash
# Builds the Debian package korvane_<version>_amd64.deb in build/ from the normal build: only the
# panel, the virtual radio and the package's own files are built here, then CPack puts them together.
#   scripts/package.sh            # prints the path of the package
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake "$build" >/dev/null # picks up new install rules in an existing build folder
cmake --build "$build" -j "${KORVANE_JOBS:-$(nproc)}" --target korvane korvane_virtual_radio korvane_package_files
rm -f "$build"/korvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/korvane_*_*.deb
