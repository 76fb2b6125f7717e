#!/usr/bin/env bash
# Installs every Debian package the panel, its tests and its tools need, then
# fetches Dear ImGui's Debian source package (built by CMake with 32-bit
# characters and FreeType). Idempotent and quiet when everything is there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
    build-essential cmake ninja-build ccache g++ git pkg-config clang libclang-rt-14-dev clang-format dpkg-dev
    libglfw3-dev libgl-dev libgl1-mesa-dri libx11-dev libfreetype-dev libstb-dev
    libsqlite3-dev libcurl4-openssl-dev libserialport-dev libexpected-dev
    libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev libhamlib-utils
    fonts-dejavu-core fonts-dejavu-extra fonts-symbola xvfb xauth x11-utils
    xdg-utils
    lintian desktop-file-utils appstream librsvg2-bin
    libxtst-dev libxdamage-dev
    libpulse-dev libasound2-dev libflac-dev libopusenc-dev libopusfile-dev
    pulseaudio pulseaudio-utils espeak-ng
    libsoup-3.0-dev glib-networking libsodium-dev libgnutls28-dev nlohmann-json3-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
    chromium nodejs sqlite3 python3
    pipewire pipewire-pulse pipewire-bin wireplumber dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "install-deps: run as root to install: ${missing[*]}" >&2; exit 1; }
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests install puppeteer-core with npm: Debian's package where the machine's Node.js brings none.
if ! command -v npm >/dev/null 2>&1; then
    [ "$(id -u)" -eq 0 ] || { echo "install-deps: run as root to install: npm" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

"$here/scripts/fetch-imgui.sh"
