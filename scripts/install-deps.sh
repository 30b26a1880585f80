#!/usr/bin/env bash
# Installs the Debian packages of the lists named (scripts/deps/NAME.txt), or of every list when
# none is named, that are not installed yet. Each job names the lists it needs: the main job the
# build and the reference host's, each stage of the test command its own.
#   scripts/install-deps.sh [NAME...]
# scripts/deps/i386.txt lists packages of the i386 architecture (the architecture is added first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/deps/*.txt)
else
  for name in "$@"; do
    [ -f "$here/deps/$name.txt" ] || { echo "install-deps: no list scripts/deps/$name.txt" >&2; exit 2; }
    lists+=("$here/deps/$name.txt")
  done
fi

missing=()
for list in "${lists[@]}"; do
  [ -f "$list" ] || continue
  while read -r pkg _; do
    [ -z "$pkg" ] && continue
    case "$pkg" in \#*) continue ;; esac
    if [ "$(basename "$list")" = "i386.txt" ]; then
      dpkg --print-foreign-architectures | grep -qx i386 || { $sudo dpkg --add-architecture i386; need_update=1; }
      pkg="$pkg:i386"
    fi
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$list"
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Another job's apt may hold the lock for a while: wait for it rather than fail.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  install() { $sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
  # The package lists are read once per hour at most: the jobs of one run share them.
  if [ -n "${need_update:-}" ] || ! find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -60 | grep -q .; then
    $sudo apt-get "${wait_lock[@]}" update -qq
  fi
  if [ ${#missing[@]} -gt 0 ] && ! install 2>/dev/null; then
    $sudo apt-get "${wait_lock[@]}" update -qq
    install
  fi
fi
exit 0
