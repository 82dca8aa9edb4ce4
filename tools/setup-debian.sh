#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine; prints
# nothing and does nothing when all is there. Each step prints one line; the
# package manager's output goes to the log, whose tail is shown if a step fails.
#   usage: setup-debian.sh [LOG]   (LOG defaults to build/setup.log)
set -u
log="${1:-build/setup.log}"

installed() {
  [ "$(dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# Both cross compilers and Wine with its 64-bit and 32-bit loaders (the one
# 64-bit prefix runs the 32-bit suite under WOW64).
compilers=""
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 ||
  compilers="$compilers g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686"
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
  compilers="$compilers g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64"
command -v wine >/dev/null 2>&1 || compilers="$compilers wine"
installed wine64 || compilers="$compilers wine64"
installed wine32:i386 || compilers="$compilers wine32:i386"

tools=""
command -v cmake >/dev/null 2>&1 || tools="$tools cmake"
command -v xvfb-run >/dev/null 2>&1 || tools="$tools xvfb xauth"
[ -f /usr/src/googletest/CMakeLists.txt ] || tools="$tools googletest"
command -v python3 >/dev/null 2>&1 || tools="$tools python3"

[ -z "$compilers$tools" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "setup: missing packages:$compilers$tools (run 'make' as root, or install them yourself)" >&2
  exit 1
fi

mkdir -p "$(dirname "$log")"
: >"$log"
export DEBIAN_FRONTEND=noninteractive

# step TEXT COMMAND...: one line, the command's output into the log.
step() {
  echo "setup: $1 (log: $log)"
  shift
  echo "## $*" >>"$log"
  if ! "$@" >>"$log" 2>&1 </dev/null; then
    echo "setup: failed: $*; the end of $log:" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
}

case "$compilers" in
  *:i386*)
    dpkg --print-foreign-architectures | grep -qx i386 ||
      step "adding the i386 architecture for Wine's 32-bit part" dpkg --add-architecture i386
    ;;
esac
step "updating the package lists" apt-get update
# shellcheck disable=SC2086
[ -z "$compilers" ] || step "installing the cross compilers and Wine" apt-get install -y $compilers
# shellcheck disable=SC2086
[ -z "$tools" ] || step "installing the build and test tools (CMake, Xvfb, GoogleTest, Python)" apt-get install -y $tools
echo "setup: done"
