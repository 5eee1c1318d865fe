#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when some are missing. Only root
# can install; anyone else is told what is missing and the build goes on (and fails clearly).
set -eu

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev
          fonts-dejavu-core ninja-build desktop-file-utils dpkg-dev file groff-base)

command -v dpkg-query >/dev/null 2>&1 || exit 0  # not a Debian system: trust the user

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]} (run 'make deps' as root to install them)" >&2
    exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
