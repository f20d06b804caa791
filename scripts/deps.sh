#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any of them is missing. One list for the whole project.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev
  libtirpc-dev rpcbind rpcsvc-proto
  fuse3 libfuse3-dev
  iproute2 util-linux procps psmisc
  libfltk1.3-dev xvfb xauth xdotool imagemagick x11-apps fonts-dejavu-core
  libzip-dev zip unzip python3
  libncurses-dev tmux
  clang-format
  git
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q || true
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
