#!/usr/bin/env bash
# Fetches and unpacks Debian's imgui 1.86 source package into third_party/imgui
# (ignored by git) through a private apt configuration, so the machine's own
# apt sources stay untouched.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dest="$here/third_party/imgui"
[ -f "$dest/imgui.h" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc/sources.list.d" "$work/etc/preferences.d" "$work/lists/partial" \
         "$work/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" > "$work/etc/sources.list"
opts=(-o "Dir::Etc::SourceList=$work/etc/sources.list"
      -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
      -o "Dir::Etc::Preferences=$work/etc/preferences.d"
      -o "Dir::State::Lists=$work/lists"
      -o "Dir::Cache=$work/cache"
      -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
echo "fetch-imgui: downloading Debian's imgui source package"
apt-get "${opts[@]}" update -qq
(cd "$work" && apt-get "${opts[@]}" source --download-only -qq imgui >/dev/null)
dsc=$(ls "$work"/imgui_*.dsc | head -n 1)
(cd "$work" && dpkg-source --no-check -x "$dsc" src >/dev/null)
grep -Eq "define IMGUI_VERSION_NUM +18600" "$work/src/imgui.h" || { echo "fetch-imgui: expected imgui 1.86" >&2; exit 1; }
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work/src" "$dest"
