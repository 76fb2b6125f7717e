#!/usr/bin/env bash
# Draws every picture of the user's guide with the panel itself, so they cannot drift from the program. Each
# picture a page of docs/guide/ (or README.md) shows as images/NAME.png is the snapshot scenario NAME of
# tools/snapshot.cpp, drawn into docs/guide/images/; pictures no page shows any more are removed. Installs what
# is missing, builds korvane_snapshot, and starts a private Xvfb when there is no display.
#   scripts/guide-pictures.sh            (KORVANE_BUILD_DIR chooses the build folder, build/ by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
images=docs/guide/images
build=${KORVANE_BUILD_DIR:-$here/build}

scenarios=$(grep -ohE 'images/[a-z0-9-]+\.png' docs/guide/*.md README.md | sed 's#^images/##; s#\.png$##' | sort -u)
if [ -z "$scenarios" ]; then
    echo "guide-pictures: the guide shows no picture" >&2
    exit 1
fi

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target korvane_snapshot

if [ -z "${DISPLAY:-}" ]; then
    display=
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
    done
    [ -n "$display" ] || { echo "guide-pictures: no free X display number" >&2; exit 1; }
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY="$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# Each scenario starts in a fresh working directory of its own, as a user's first start.
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
mkdir -p "$images"
for name in $scenarios; do
    "$build/tools/korvane_snapshot" "$name" "$images/$name.png" "$work/$name" 2>"$work/$name.log" || {
        cat "$work/$name.log" >&2
        echo "guide-pictures: $name could not be drawn" >&2
        exit 1
    }
done

for picture in "$images"/*.png; do
    name=$(basename "$picture" .png)
    grep -qx -- "$name" <<<"$scenarios" || { rm -- "$picture"; echo "removed $picture (no page shows it)"; }
done
