#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Non-interactive and safe to run more than once.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # libraries the deliverables link
  libmbedtls-dev libudev-dev libusb-1.0-0-dev libtinyxml-dev
  qtbase5-dev qttools5-dev qttools5-dev-tools
  # tests, benchmarks and the emulated token
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl umockdev libumockdev-dev libglib2.0-dev
  # real clients of the two libraries
  opensc p11-kit libengine-pkcs11-openssl libnss3-tools
  # a display, a window manager, a tray and input for the Qt end-to-end tests
  xvfb xauth openbox trayer xdotool wmctrl x11-utils x11-apps imagemagick
  fonts-wqy-zenhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
echo "setup: installed ${missing[*]}"
