#!/usr/bin/env bash
# Checks the systemd unit of hwinfod as systemd reads it: systemd-analyze
# verify has nothing to say, and systemd-analyze security rates its exposure
# OK or better.
set -euo pipefail
unit_template=$1
hwinfod=$2

command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (Debian package systemd)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@HWINFOD_PATH@|$hwinfod|" "$unit_template" > "$work/hwinfod.service"
cd "$work"

if ! complaints=$(systemd-analyze verify ./hwinfod.service 2>&1) || [ -n "$complaints" ]; then
  echo "systemd-analyze verify:" >&2
  echo "$complaints" >&2
  exit 1
fi

report=$(systemd-analyze security --offline=yes ./hwinfod.service 2>&1) || true
rating=$(grep "Overall exposure level" <<<"$report" || true)
echo "${rating:-no rating}"
case "$rating" in
  *" PERFECT"* | *" SAFE"* | *" OK"*) ;;
  *) echo "$report" >&2; exit 1 ;;
esac
