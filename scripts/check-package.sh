#!/usr/bin/env bash
# Checks the Debian package scripts/package.sh built: its files and dependencies, lintian,
# desktop-file-validate and appstreamcli, then unpacks it into a temporary root and starts the unpacked
# panel exactly as its menu entry does, with HOME and XDG_DATA_HOME in temporary folders, under the
# display in DISPLAY: memories.db and info.txt must appear in the data folder and nothing in the working
# directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app_id=org.korvane.Korvane

fail() { echo "check-package: $*" >&2; exit 1; }

debs=("$here"/build/korvane_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one build/korvane_*_amd64.deb (scripts/package.sh)"
deb=${debs[0]}
[ -n "${DISPLAY:-}" ] || fail "needs a display (DISPLAY), for instance Xvfb's"

version=$(sed -n 's/^project(korvane VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ "$(basename "$deb")" = "korvane_${version}_amd64.deb" ] || fail "file name $(basename "$deb") for version $version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
changelog_version=$(dpkg-parsechangelog -l "$here/packaging/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "packaging/changelog starts at $changelog_version, not $version"

echo "== package files"
expected="./usr/bin/korvane
./usr/bin/korvane-virtual-radio
./usr/share/applications/$app_id.desktop
./usr/share/doc/korvane/changelog.gz
./usr/share/doc/korvane/copyright"
for size in 16 24 32 48 64 128 256; do
    expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
expected+="
./usr/share/icons/hicolor/scalable/apps/$app_id.svg
./usr/share/man/man1/korvane-virtual-radio.1.gz
./usr/share/man/man1/korvane.1.gz
./usr/share/metainfo/$app_id.metainfo.xml
./usr/lib/systemd/user/korvane.service"
for file in $(cd "$here/web" && find . -type f | sed 's|^\./||'); do
    expected+=$'\n'"./usr/share/korvane/web/$file"
done
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
if [ "$actual" != "$(echo "$expected" | LC_ALL=C sort)" ]; then
    diff <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") >&2 || true
    fail "unexpected file list"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-dejavu-core fonts-dejavu-extra fonts-symbola xdg-utils libglfw3 libserialport0 libsqlite3-0 \
    libpulse0 libasound2 libflac12 libopusenc0; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

echo "== lintian"
# lintian warns against running as root: it reads the package as nobody.
lint=(lintian --fail-on error,warning "$deb")
if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp "${lint[@]}"
else
    "${lint[@]}"
fi

root=$(mktemp -d /tmp/korvane-package-XXXXXX)
panel_pid=
cleanup() {
    [ -z "$panel_pid" ] || kill -KILL "$panel_pid" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root/unpacked"
desktop="$root/unpacked/usr/share/applications/$app_id.desktop"

echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$root/unpacked/usr/share/metainfo/$app_id.metainfo.xml"

echo "== the unpacked programs"
bin="$root/unpacked/usr/bin"
[ "$("$bin/korvane" --version)" = "korvane $version" ] || fail "korvane --version"
# Its usage names it as installed.
usage=$("$bin/korvane-virtual-radio" --help) || fail "korvane-virtual-radio --help"
[ "${usage%%$'\n'*}" = "usage: korvane-virtual-radio [options]" ] || fail "korvane-virtual-radio --help: ${usage%%$'\n'*}"

echo "== the menu entry's command"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "korvane --user-data" ] || fail "Exec=$exec_line"
mkdir -p "$root/home" "$root/xdg-data" "$root/work"
read -r -a command <<<"$exec_line"
(
    cd "$root/work"
    exec env HOME="$root/home" XDG_DATA_HOME="$root/xdg-data" PATH="$bin:$PATH" "${command[@]}"
) >"$root/stdout" 2>"$root/stderr" &
panel_pid=$!
data="$root/xdg-data/korvane"
for _ in $(seq 200); do
    [ -f "$data/memories.db" ] && [ -f "$data/info.txt" ] && break
    kill -0 "$panel_pid" 2>/dev/null || break
    sleep 0.1
done
[ -f "$data/memories.db" ] && [ -f "$data/info.txt" ] || { cat "$root/stderr" >&2; fail "no memories.db and info.txt in $data"; }
sleep 1 # the window is up: let it draw before it is asked to close
kill -TERM "$panel_pid"
status=0
wait "$panel_pid" || status=$?
panel_pid=
[ "$status" -eq 0 ] || { cat "$root/stderr" >&2; fail "the panel ended with status $status"; }
[ -z "$(ls -A "$root/work")" ] || fail "files left in the working directory: $(ls -A "$root/work")"
[ -z "$(ls -A "$root/home")" ] || fail "files left in HOME: $(ls -A "$root/home")"
echo "check-package: $(basename "$deb") ok"
