#!/usr/bin/env bash
# Runs measure_remote.mjs inside a network namespace of its own with a veth pair (WebRTC's ICE leaves out the
# loopback), so nothing of the measurement leaves it. Usage: tools/measure_remote/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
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
fi
node "$here/tools/measure_remote/measure_remote.mjs" "${1:-$here/build}" "${2:-20}"
