#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quillbrand need. Packages already present are
# left alone; an install failure stops with a clear message. Source it or run it; it needs root or sudo.
set -euo pipefail

QB_PACKAGES=(
  # toolchains and build
  cmake ninja-build ccache pkg-config g++ g++-mingw-w64-x86-64-posix clang-14 libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # window, input, audio, OpenGL and the shader translators
  libsdl2-dev libgl-dev libgl1-mesa-dri glslang-dev spirv-tools libspirv-cross-c-shared-dev spirv-cross
  directx-headers-dev  # Direct3D 12 headers for the Windows build's hardware ray tracer
  # images, fonts, networking, key storage, the game server's database
  libstb-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra libboost-dev libssl-dev
  libsecret-1-dev libsqlite3-dev
  # headless runs: virtual display, Windows test binaries, sound measurement
  xvfb xauth libxtst6 wine wine64 sox python3
)

missing=()
for p in "${QB_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#QB_PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "deps: missing packages (${missing[*]}) and not root; run as root or install sudo" >&2
    exit 1
  fi
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq; then
  echo "deps: apt-get update failed; check the network or the package sources" >&2
  exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "deps: could not install: ${missing[*]}" >&2
  exit 1
fi
echo "deps: done"
