#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the format check, a normal build and the
# Debian package made from it, an address+undefined sanitizer build, a thread-sanitizer build of the
# channel, link and redraw tests, and time-boxed fuzz runs of the CI-V receive path, the CSV readers and
# the rig command parser.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/install-deps.sh"

jobs=$(nproc)

echo "== format check"
files=$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'tools/*.hpp' 'fuzz/*.cpp')
clang-format --dry-run --Werror $files

# Tests that open a window need a display: start a private Xvfb when there is none.
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
    done
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY="$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

run_suite() {
    local dir=$1; shift
    echo "== build $dir $*"
    cmake -S "$here" -B "$here/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON "$@" >/dev/null
    cmake --build "$here/$dir" -j "$jobs"
    echo "== tests $dir"
    (cd "$here/$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_suite build

# The Debian package, from the build above: its files, lintian, the menu entry and AppStream checks,
# and the unpacked panel started as its menu entry starts it.
echo "== package"
"$here/scripts/package.sh"
"$here/scripts/check-package.sh"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-asan -DKORVANE_SANITIZE=ON

# The address sanitizer cannot see data races: the tests of the threads' meeting points (the channels and
# the command queue, the link worker, the sharing server, the reports and the redraw rule) run once more
# under the thread sanitizer.
echo "== build build-tsan (channel, link, sharing and redraw tests)"
cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON -DKORVANE_TSAN=ON >/dev/null
cmake --build "$here/build-tsan" -j "$jobs" --target test_comm test_link test_share test_view
echo "== tests build-tsan"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$here/build-tsan/tests/test_comm" --gtest_filter='Channel*:CommandQueue*'
"$here/build-tsan/tests/test_link"
"$here/build-tsan/tests/test_share"
"$here/build-tsan/tests/test_view" --gtest_filter='FramePlan*:UntilNextMinute*'
unset TSAN_OPTIONS

# Browser tests: the remote access's page in headless chromium (puppeteer-core from the npm registry, pinned,
# into .cache/browser-tests) against `korvane --serve` on the virtual radio, from the normal build.
echo "== browser tests"
"$here/tests/remote/browser/run-browser-tests.sh" "$here/build"

echo "== fuzz"
"$here/scripts/fuzz.sh"
