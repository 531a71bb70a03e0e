#!/usr/bin/env bash
# Holds the runtime image's package list against the libraries the built binary links: every
# library must come from a listed package (or the base image), and every listed library package
# must still be needed.
set -euo pipefail
binary=$1
list=$2
base=" libc6 libgcc-s1 libstdc++6 "  # already in debian:12-slim

listed=$(grep -v '^#' "$list" | tr -s ' \n' ' ')
owner() {  # the package that ships the shared object $1, as the loader resolves it
  local path
  path=$(ldd "$binary" | awk -v lib="$1" '$1 == lib {print $3}')
  for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 && return 0
  done
  echo "no package ships $1 ($path)" >&2
  return 1
}

status=0
needed=" "
for lib in $(readelf -d "$binary" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
  pkg=$(owner "$lib")
  needed+="$pkg "
  if [[ $base != *" $pkg "* && " $listed " != *" $pkg "* ]]; then
    echo "FAIL: $lib comes from $pkg, which deploy/docker/runtime-packages.txt lacks"
    status=1
  fi
done
for pkg in $listed; do
  if [[ $pkg == lib* && $needed != *" $pkg "* ]]; then
    echo "FAIL: $pkg is listed but the binary links nothing from it"
    status=1
  fi
done
[ $status -ne 0 ] || echo "runtime packages match: ${needed# }"
exit $status
