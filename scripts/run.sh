#!/usr/bin/env bash
# Installs what is missing, builds the panel and starts it in the current directory's parent work
# folder (memories.db and info.txt live in the working directory).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target korvane
exec "$here/build/korvane"
