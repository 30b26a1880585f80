#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/deps/*.txt that are not installed yet.
# scripts/deps/i386.txt lists packages of the i386 architecture (the architecture is added first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for list in "$here"/deps/*.txt; do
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
  $sudo apt-get update -qq
  [ ${#missing[@]} -gt 0 ] && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
exit 0
