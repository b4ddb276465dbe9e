#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine; does nothing when all is there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
    libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
    libgtest-dev libbenchmark-dev
    lilv-utils
    lv2-dev sordi
    libjack-jackd2-dev
    xvfb xauth libxtst-dev
    fonts-dejavu-core fonts-dejavu-extra
    clang libclang-rt-14-dev
    qemu-user
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
