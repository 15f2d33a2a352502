#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --test, what the
# tests need), skipping everything already present so a second run is quick.
set -euo pipefail

build_pkgs=(
  g++ cmake ninja-build ccache pkg-config mold
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev libegl-dev
  libpugixml-dev libminizip-dev zlib1g-dev libboost-dev qtkeychain-qt6-dev
  qt6-webengine-dev qt6-webchannel-dev
  libswscale-dev libswresample-dev libavutil-dev libavcodec-dev libx264-dev
  libx11-dev libxext-dev libxfixes-dev libxtst-dev libxrandr-dev libxcb1-dev libglib2.0-dev
  libudev-dev libpulse-dev libasound2-dev libv4l-dev
  fonts-dseg fonts-liberation2
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils x11-xserver-utils trayer unzip ffmpeg
  python3 openssl
  libegl-mesa0 libgl1-mesa-dri
  nginx libnginx-mod-rtmp
  pulseaudio pulseaudio-utils
  iproute2
)

pkgs=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=("${test_pkgs[@]}")
else
  # The build compiles the test suites too unless told otherwise.
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The RTMP tests start their own nginx; the packaged service would hold
# port 80, so it is stopped and kept from starting.
if [[ "${1:-}" == "--test" ]] && [[ -e /lib/systemd/system/nginx.service || -e /etc/init.d/nginx ]]; then
  if [[ -d /run/systemd/system ]]; then
    systemctl disable --now nginx >/dev/null 2>&1 || true
  else
    service nginx stop >/dev/null 2>&1 || true
    update-rc.d nginx disable >/dev/null 2>&1 || true
  fi
fi
