#!/usr/bin/env bash
# The remote access in a real browser: Debian's chromium, headless, driven by puppeteer-core (installed here from
# the npm registry into .cache/browser-tests, pinned), against `korvane --serve` on the virtual radio's
# pseudo-terminal with a private sound server. One chromium runs every check in turn.
# Usage: tests/remote/browser/run-browser-tests.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
modules="$here/.cache/browser-tests"
puppeteer_version=24.10.0

if [ ! -f "$modules/node_modules/puppeteer-core/package.json" ] ||
    ! grep -q "\"version\": \"$puppeteer_version\"" "$modules/node_modules/puppeteer-core/package.json"; then
    mkdir -p "$modules"
    (cd "$modules" && [ -f package.json ] || echo '{"private": true}' > package.json)
    # puppeteer-core downloads no browser: Debian's chromium is used.
    (cd "$modules" && npm install --no-audit --no-fund --silent "puppeteer-core@$puppeteer_version")
fi

# In a network namespace of its own, with a veth pair for ICE (which leaves out the loopback): every packet of
# the run stays inside it.
if [ -z "${KORVANE_IN_NETNS:-}" ] && unshare -n true 2> /dev/null; then
    exec unshare -n env KORVANE_IN_NETNS=1 "$0" "$@"
fi
if [ -n "${KORVANE_IN_NETNS:-}" ]; then
    ip link set lo up
    ip link add korvane0 type veth peer name korvane1
    ip addr add 10.73.0.1/24 dev korvane0
    ip addr add 10.73.0.2/24 dev korvane1
    ip link set korvane0 up
    ip link set korvane1 up
    # A default route inside the namespace: a browser offers the address of the default route's interface.
    ip route add default dev korvane0
else
    echo "browser tests: no network namespace here; WebRTC uses this machine's own addresses" >&2
fi
work=$(mktemp -d /tmp/korvane-browser-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ "${KEEP_BROWSER_TEST_DIR:-}" = "" ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT

# A private sound server: the virtual radio plays into radio_rx, the panel records its monitor.
export XDG_RUNTIME_DIR="$work/pulse" HOME="$work/home" XDG_CONFIG_HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
cat > "$work/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/native
load-module module-null-sink sink_name=speaker rate=48000 channels=2
load-module module-null-sink sink_name=radio_rx rate=48000 channels=2
set-default-sink speaker
PA
pulseaudio --daemonize=no -n -F "$work/test.pa" --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --system=no --log-target=stderr 2> "$work/pulseaudio.log" &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/native"
for _ in $(seq 200); do pactl info > /dev/null 2>&1 && break; sleep 0.05; done
pactl info > /dev/null

# The virtual radio on its pseudo-terminal, tracing the bus so the test reads what reached the wire.
"$build/tools/virtual_radio/korvane_virtual_radio" --verbose --audio-sink radio_rx > "$work/radio.out" \
    2> "$work/bus.log" &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/radio.out" ] && break; sleep 0.05; done
port=$(head -n1 "$work/radio.out")
[ -n "$port" ] || { echo "the virtual radio did not start" >&2; exit 1; }

# The panel's data: the radio's port, its audio, the remote access on a free port of the loopback. 1 kHz below the
# CW beacon of 14.060 MHz, in USB: the page must hear a 1 kHz tone.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
web_port=$(free_port)
rig_port=$(free_port)
mkdir -p "$work/data"
"$build/korvane" --data-dir "$work/data" --version > /dev/null
sqlite3 "$work/data/memories.db" <<SQL
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT OR REPLACE INTO settings VALUES ('port_name', '$port'), ('frequency', '14059000'), ('frequency_a', '14059000'),
  ('mode', 'USB'), ('mode_a', 'USB'), ('audio_source', 'pulse:radio_rx.monitor'), ('remote_port', '$web_port'),
  ('remote_listen', '127.0.0.1'), ('rig_server_port', '$rig_port');
SQL

"$build/korvane" --serve --data-dir "$work/data" > "$work/panel.out" 2> "$work/panel.err" &
panel=$!
pids+=($panel)
for _ in $(seq 400); do grep -q "code d'installation" "$work/panel.out" && break; sleep 0.05; done
grep -q "code d'installation" "$work/panel.out" || { cat "$work/panel.out" "$work/panel.err" >&2; exit 1; }

export KORVANE_URL="https://127.0.0.1:$web_port"
export KORVANE_WORK="$work" KORVANE_PANEL_PID="$panel"
export KORVANE_SNAPSHOTS="$build/snapshots"
mkdir -p "$KORVANE_SNAPSHOTS"
KORVANE_NODE_MODULES="$modules/node_modules" node --test --test-reporter=spec "$here/tests/remote/browser/remote_page.test.mjs"
