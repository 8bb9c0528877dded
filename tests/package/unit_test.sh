#!/usr/bin/env bash
# Checks the systemd units of hwinfod as systemd reads them: systemd-analyze
# verify has nothing to say about the service or its socket (hwinfod.socket,
# beside the service's template), the socket listens on 127.0.0.1:50051
# only, and systemd-analyze security rates the service's exposure OK or
# better.
set -euo pipefail
unit_template=$1
hwinfod=$2

command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (Debian package systemd)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@HWINFOD_PATH@|$hwinfod|" "$unit_template" > "$work/hwinfod.service"
cp "$(dirname "$unit_template")/hwinfod.socket" "$work/hwinfod.socket"
cd "$work"

listen=$(grep '^Listen' hwinfod.socket)
if [ "$listen" != "ListenStream=127.0.0.1:50051" ]; then
  echo "hwinfod.socket must listen on 127.0.0.1:50051 only, has: $listen" >&2
  exit 1
fi

if ! complaints=$(systemd-analyze verify ./hwinfod.socket ./hwinfod.service 2>&1) || [ -n "$complaints" ]; then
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
