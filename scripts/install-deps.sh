#!/usr/bin/env bash
# Installs what the build, the app and the tests need on Debian 12: apt packages (skipped when present) and
# the Outfit font from the npm registry into .fonts/outfit (skipped when present).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-networkauth-dev qt6-qpa-plugins libqt6sql6-sqlite
  qcoro-qt6-dev nlohmann-json3-dev qtkeychain-qt6-dev libicu-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-material-design-icons-iconfont fonts-dejavu-core fonts-noto-color-emoji
  ca-certificates
)
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

FONT_DIR=".fonts/outfit"
# The Google Fonts build of Outfit (TrueType, one file per weight, all named family "Outfit"). The web-font
# package's per-weight files name each weight as a family of its own ("Outfit SemiBold"), so Qt could only
# fake the 500/600/800 weights from them.
if ! ls "$FONT_DIR"/Outfit_*.ttf >/dev/null 2>&1; then
  echo "Fetching the Outfit font from the npm registry"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent @expo-google-fonts/outfit@0.4 >/dev/null 2>&1) || { echo "warning: could not fetch the Outfit font; the app falls back to the system sans" >&2; rm -rf "$tmp"; exit 0; }
  mkdir -p "$FONT_DIR"
  tar -xzf "$tmp"/*.tgz -C "$tmp"
  cp "$tmp"/package/*/Outfit_*.ttf "$FONT_DIR"/
  cp "$tmp"/package/LICENSE_FONT "$FONT_DIR"/LICENSE 2>/dev/null || true
  rm -rf "$tmp"
fi
