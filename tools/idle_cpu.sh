#!/usr/bin/env bash
# Measures the CPU the open, idle panel uses: starts the real program in a fresh directory (under the
# current DISPLAY, e.g. Xvfb), lets it settle, then reads its user+system clock ticks from /proc over
# a window of SECONDS (default 10) and closes it with SIGTERM.
set -euo pipefail
program=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build/korvane"}
seconds=${SECONDS_TO_MEASURE:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$program" 2>/dev/null &
pid=$!
sleep 6 # start-up (font atlas, database) settles first
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
kill -TERM "$pid"
wait "$pid" || true
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "idle CPU: %d ticks in %d s = %.2f%% of one core\n", t, s, 100 * t / hz / s }'
