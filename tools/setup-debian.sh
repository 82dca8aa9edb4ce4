#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine; does nothing when all is there.
set -e
need=""
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need="$need g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v xvfb-run >/dev/null 2>&1 || need="$need xvfb xauth"
[ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
command -v python3 >/dev/null 2>&1 || need="$need python3"
if ! command -v wine >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  need="$need wine wine32:i386"
fi
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "setup: missing packages:$need (run 'make' as root, or install them yourself)" >&2
  exit 1
fi
case "$need" in *i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;; esac
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq $need
