#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the format check, a normal build and the
# Debian package made from it, an address+undefined sanitizer build, a thread-sanitizer build of the
# channel, link and redraw tests, and time-boxed fuzz runs of the CI-V receive path, the CSV readers and
# the rig command parser. Prints each stage's time at the end, whether the run passed or not.
#
# Compiles go through ccache when it is there, into ${CCACHE_DIR:-~/.cache/ccache}, with paths taken relative
# to this checkout, so a fresh clone anywhere on the same machine reuses what an earlier run compiled.
# KORVANE_TEST_JOBS sets how many tests run at once (default two per core: most of them wait on a
# pseudo-terminal, a timer or a sound server, not on a core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

stage_names=()
stage_seconds=()
stage=
stage_from=0
end_stage() {
    [ -n "$stage" ] || return 0
    stage_names+=("$stage")
    stage_seconds+=($((SECONDS - stage_from)))
    stage=
}
begin_stage() {
    end_stage
    stage=$1
    stage_from=$SECONDS
    echo "== $1"
}
xvfb_pid=
finish() {
    local status=$?
    local failed=$stage
    end_stage
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    echo "== stage times"
    local i
    for i in "${!stage_names[@]}"; do
        printf '  %-34s %3d:%02d\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
    done
    printf '  %-34s %3d:%02d   (load average now: %s)\n' total $((SECONDS / 60)) $((SECONDS % 60)) \
        "$(cut -d' ' -f1-3 /proc/loadavg)"
    if [ "$status" -ne 0 ]; then echo "== FAILED in: ${failed:-(between stages)}"; fi
    exit "$status"
}
trap finish EXIT

begin_stage "dependencies"
"$here/scripts/install-deps.sh"

jobs=$(nproc)
test_jobs=${KORVANE_TEST_JOBS:-$((2 * jobs))}

# The compiler cache: kept in the user's home between clean clones, keyed on paths relative to the checkout
# (a clone elsewhere hits the same entries), and told what the precompiled headers need.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
    export CCACHE_BASEDIR="$here"
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    ccache --zero-stats >/dev/null
fi

begin_stage "format check"
files=$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'tools/*.hpp' 'fuzz/*.cpp')
clang-format --dry-run --Werror $files

# Tests that open a window need a display: start a private Xvfb when there is none.
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
    done
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY="$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

configure() {
    local dir=$1
    shift
    cmake -S "$here" -B "$here/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON \
        "${launcher[@]}" "$@" >/dev/null
}
run_tests() {
    (cd "$here/$1" && ctest --output-on-failure -j "$test_jobs" --timeout 300)
}

begin_stage "build"
configure build
cmake --build "$here/build" -j "$jobs"
begin_stage "tests"
run_tests build

# The Debian package, from the build above: its files, lintian, the menu entry and AppStream checks,
# and the unpacked panel started as its menu entry starts it.
begin_stage "package"
"$here/scripts/package.sh"
"$here/scripts/check-package.sh"

# The sanitized builds build what their tests run, not the benchmarks and tools the normal build checked.
begin_stage "build build-asan"
configure build-asan -DKORVANE_SANITIZE=ON
cmake --build "$here/build-asan" -j "$jobs" --target korvane_tests
begin_stage "tests build-asan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan

# The address sanitizer cannot see data races: the tests of the threads' meeting points (the channels and
# the command queue, the link worker, the sharing server, the reports and the redraw rule) run once more
# under the thread sanitizer.
begin_stage "build build-tsan"
configure build-tsan -DKORVANE_TSAN=ON
cmake --build "$here/build-tsan" -j "$jobs" --target test_comm test_link test_share test_view
begin_stage "tests build-tsan"
# The four programs share nothing (each radio is a pseudo-terminal of its own): they run side by side, each
# into its own log, shown whole when it fails.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
tsan_names=()
tsan_pids=()
tsan_run() {
    local name=$1
    shift
    "$here/build-tsan/tests/$name" "$@" >"$here/build-tsan/$name.log" 2>&1 &
    tsan_names+=("$name")
    tsan_pids+=($!)
}
tsan_run test_comm --gtest_filter='Channel*:CommandQueue*'
tsan_run test_link
tsan_run test_share
tsan_run test_view --gtest_filter='FramePlan*:UntilNextMinute*'
tsan_failed=0
for i in "${!tsan_pids[@]}"; do
    log="$here/build-tsan/${tsan_names[$i]}.log"
    if wait "${tsan_pids[$i]}"; then
        echo "${tsan_names[$i]}: $(grep -E '^\[  PASSED  \]' "$log" || echo passed)"
    else
        cat "$log"
        echo "${tsan_names[$i]}: FAILED (log: $log)"
        tsan_failed=1
    fi
done
unset TSAN_OPTIONS
[ "$tsan_failed" -eq 0 ]

# Browser tests: the remote access's page in headless chromium (puppeteer-core from the npm registry, pinned,
# into .cache/browser-tests) against `korvane --serve` on the virtual radio, from the normal build.
begin_stage "browser tests"
"$here/tests/remote/browser/run-browser-tests.sh" "$here/build"
end_stage

begin_stage "fuzz"
"$here/scripts/fuzz.sh"
end_stage

if [ ${#launcher[@]} -gt 0 ]; then ccache --show-stats | grep -E '^(Cacheable calls|  Hits|  Misses)' || true; fi
