#!/bin/sh
# mount DIR: a 64 KiB file system at DIR for the copy test, where the machine
# lets the tests mount one; otherwise the test skips. unmount DIR: its end.
set -u
action=$1
dir=$2
case "$action" in
  mount)
    mkdir -p "$dir"
    if mountpoint -q "$dir" 2>/dev/null; then umount "$dir" 2>/dev/null; fi
    if ! mount -t tmpfs -o size=64k,mode=0777 ravlet-small "$dir" 2>/dev/null; then
      echo "no small file system can be mounted here: the test on a full disk skips"
    fi
    ;;
  unmount)
    if mountpoint -q "$dir" 2>/dev/null; then umount "$dir"; fi
    rmdir "$dir" 2>/dev/null
    ;;
esac
exit 0
