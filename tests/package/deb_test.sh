#!/usr/bin/env bash
# Builds the Debian packages from the build tree and checks what they hold and
# depend on; then installs them into a copy-on-write view of the system
# (overlays on /etc, /usr and /var in a private mount namespace: nothing
# reaches the real system), where the unit must end up enabled and the
# installed daemon must answer the installed client, and removes and purges
# them again, where every trace must go. Needs root; exits 77 (skipped)
# where overlays cannot be mounted.
#   deb_test.sh BUILD_DIR ARCH [EMULATOR...]
# ARCH: the Debian architecture the packages are for. In a cross build they
# install as a foreign (multiarch) architecture beside the system's own
# libraries of that architecture, and the installed programs run under
# EMULATOR (qemu-user with its arguments).
set -euo pipefail
build_dir=$1
arch=$2
shift 2
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build_dir" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
service=$(ls "$work"/deb/hwinfo_*.deb)
runtime=$(ls "$work"/deb/libhwinfo-schema0_*.deb)
dev=$(ls "$work"/deb/libhwinfo-schema-dev_*.deb)

# Each listing is read whole before it is searched: grep -q in a pipe would
# end the listing early, and pipefail would count that as a failure.
# holds PACKAGE SCHEMA_FILE_COUNT PATH...
holds() {
  local package=$1 schema_files=$2; shift 2
  local listing
  listing=$(dpkg-deb -c "$package" | awk '{print $6}')
  for path in "$@"; do
    grep -qx "./$path" <<<"$listing" || fail "$(basename "$package") lacks $path"
  done
  [ "$(grep -c '^./usr/share/hwinfo/proto/\(proto\|cloud\)/.*\.proto$' <<<"$listing")" -eq "$schema_files" ] ||
    fail "$(basename "$package") does not hold $schema_files schema files"
}
holds "$service" 0 usr/sbin/hwinfod usr/bin/hwinfo usr/lib/systemd/system/hwinfod.service \
  usr/share/man/man8/hwinfod.8.gz usr/share/man/man1/hwinfo.1.gz usr/share/doc/hwinfo/copyright \
  usr/lib/systemd/system/hwinfod.socket
for package in "$service" "$runtime" "$dev"; do
  [ "$(dpkg-deb -f "$package" Architecture)" = "$arch" ] || fail "$(basename "$package") is not for $arch"
done
holds "$runtime" 0 "usr/lib/.*libhwinfo-schema.so.0"
holds "$dev" 36 "usr/lib/.*libhwinfo-schema.so" "usr/lib/.*libhwinfo-schema.a" \
  "usr/lib/.*pkgconfig/hwinfo-schema.pc" "usr/lib/.*cmake/HwinfoSchema/HwinfoSchemaConfig.cmake" \
  usr/include/hwinfo/schema/registration.h usr/include/hwinfo/proto/pose.pb.h usr/share/hwinfo/hwinfo-schema.desc

# The library carries no runtime: the service depends on nghttp2, the
# library packages on protobuf and zlib only.
dev_listing=$(dpkg-deb -c "$dev" | awk '{print $6}')
! grep -q 'include/hwinfo/rpc/\|libhwinfo-rpc\|libhwinfo-base\|hardware_information_service' <<<"$dev_listing" ||
  fail "the -dev package holds the runtime or the service binding"
service_depends=$(dpkg-deb -f "$service" Depends)
runtime_depends=$(dpkg-deb -f "$runtime" Depends)
for library in libprotobuf32 libnghttp2-14 libc6; do
  grep -q "\b$library\b" <<<"$service_depends" || fail "hwinfo does not depend on $library: $service_depends"
done
for library in libprotobuf32 zlib1g libc6; do
  grep -q "\b$library\b" <<<"$runtime_depends" || fail "libhwinfo-schema0 does not depend on $library"
done
! grep -q nghttp2 <<<"$runtime_depends" || fail "libhwinfo-schema0 depends on nghttp2: $runtime_depends"
dev_depends=$(dpkg-deb -f "$dev" Depends)
grep -q "libhwinfo-schema0 (= " <<<"$dev_depends" || fail "the -dev package does not depend on its library"
dev_others=$(tr ',' '\n' <<<"$dev_depends" | sed 's/^ *//; s/ *(.*//' | grep -vx libhwinfo-schema0 | sort | tr '\n' ' ')
[ "$dev_others" = "libprotobuf-dev zlib1g-dev " ] || fail "the -dev package depends on: $dev_depends"
dpkg-deb -I "$service" postinst prerm postrm >/dev/null || fail "hwinfo lacks its maintainer scripts"

cat >"$work/in_overlay.sh" <<'SCRIPT'
set -eu
work=$1; service=$2; runtime=$3; dev=$4; shift 4
for d in etc usr var; do
  mkdir -p "$work/$d-upper" "$work/$d-work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$work/$d-upper,workdir=$work/$d-work" "/$d" || exit 77
done
# An empty /run: the maintainer scripts must not reach a running systemd.
mount -t tmpfs tmpfs /run
fail() { echo "FAIL: $*" >&2; exit 1; }
wants=/etc/systemd/system/multi-user.target.wants/hwinfod.service
socket_wants=/etc/systemd/system/sockets.target.wants/hwinfod.socket

dpkg -i "$runtime" "$dev" "$service" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
[ -L "$wants" ] || fail "the unit is not enabled after install"
[ -L "$socket_wants" ] || fail "the socket unit is not enabled after install"
grep -qx "ExecStart=/usr/sbin/hwinfod" /usr/lib/systemd/system/hwinfod.service || fail "the unit does not start /usr/sbin/hwinfod"
"$@" /usr/bin/hwinfo --help >/dev/null || fail "the installed hwinfo does not run"
# The installed daemon, in a network namespace of its own, answers the
# installed client with the machine id (a test's own, on the overlay).
printf '0123456789abcdef0123456789abcdef\n' >/etc/machine-id
unshare --net sh -c '
  ip link set lo up
  "$@" /usr/sbin/hwinfod >/dev/null &
  daemon=$!
  for i in $(seq 100); do
    if reply=$("$@" /usr/bin/hwinfo machine_id); then break; fi
    sleep 0.2
  done
  kill "$daemon"
  [ "$reply" = 0123456789abcdef0123456789abcdef ] || { echo "FAIL: the installed hwinfod answered: $reply" >&2; exit 1; }
' sh "$@" || fail "the installed daemon does not answer the installed client"

dpkg --purge hwinfo libhwinfo-schema-dev libhwinfo-schema0 >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
[ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "the unit is still enabled after purge"
[ ! -e "$socket_wants" ] && [ ! -L "$socket_wants" ] || fail "the socket unit is still enabled after purge"
[ ! -e /usr/sbin/hwinfod ] || fail "hwinfod is left after purge"
! ls /var/lib/systemd/deb-systemd-helper-enabled 2>/dev/null | grep -q hwinfod || fail "enablement state is left after purge"
echo "installed, enabled, answered, purged: ok"
SCRIPT
if [ "$(id -u)" -ne 0 ]; then
  echo "installing the packages needs root: skipped"
  exit 77
fi
unshare --mount --propagation private sh "$work/in_overlay.sh" "$work" "$service" "$runtime" "$dev" "${emulator[@]}"
