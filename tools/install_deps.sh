#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tandrel need, and only
# those that are missing. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev zlib1g-dev
  libpython3-dev python3-numpy python3-sklearn python3-matplotlib
  qt6-base-dev libxkbcommon-dev libgl-dev fonts-arphic-uming
  xvfb xauth chromium
  clang libomp-dev
  nlohmann-json3-dev
  dpkg-dev file  # the Debian package: dpkg-shlibdeps finds the libraries, file the binaries
  snakemake
  # bedtools reads the scan's files in a test, lintian checks the .deb, Python-Markdown
  # renders the guide's validation pages
  bedtools lintian python3-markdown
)
# npm installs the genome viewer igv.js of the origin map pages; a Node.js that is already
# installed (with its own npm) is kept.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
