#!/usr/bin/env bash
# Installs what Scriva's build, program and tests need on Debian 12. Run as root.
set -euo pipefail
packages=(
    build-essential cmake
    qt6-base-dev libgl-dev qt6-qpa-plugins
    pkg-config libcanberra-dev libcanberra-pulse
    pulseaudio pulseaudio-utils
    librsvg2-bin dpkg-dev file desktop-file-utils appstream strace
    libxcb1-dev fonts-liberation2 libicu-dev libpng-dev
    xvfb xauth x11-utils trayer xdotool openbox xfwm4 dbus-daemon weston qt6-wayland
    dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0 qt6ct
    libbenchmark-dev locales
    clang-14 libclang-rt-14-dev
    debhelper lintian devscripts diffoscope-minimal dex
    syncthing iproute2 util-linux
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The benchmarks run in a user's locale (en_US.UTF-8) as well as in C.
if ! locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then
    sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -qx 'en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen
fi
