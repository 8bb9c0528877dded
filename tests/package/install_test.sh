#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout, and builds a
# fleet program against the installed schema library four ways (CMake with
# the shared and the static library, pkg-config with the shared and the
# static one); each must run and print what the library holds. The library
# is message types and their helpers: it must carry and pull in no runtime
# (no nghttp2, no rpc/ headers or archive), and name protobuf and zlib as its
# only dependencies.
# The consumer is compiled and linked with the build's own flags ($3, $4), so
# that it fits a library built with sanitizers too. In a cross build the
# environment names the target: HWINFO_TOOLCHAIN_FILE (for CMake),
# HWINFO_CXX (the cross compiler), HWINFO_EMULATOR (runs the target's
# programs) and PKG_CONFIG_LIBDIR (the target's .pc files).
set -euo pipefail
build_dir=$1
consumer_dir=$2
cxx_flags=${3:-}
linker_flags=${4:-}
read -ra emulator <<<"${HWINFO_EMULATOR:-}"
toolchain=()
[ -z "${HWINFO_TOOLCHAIN_FILE:-}" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$HWINFO_TOOLCHAIN_FILE")
# What ldd prints, for the target's programs too: the dynamic loader lists
# what it loads when asked by the environment (qemu-user, linked
# statically, passes it on).
loaded_libraries() { LD_TRACE_LOADED_OBJECTS=1 "${emulator[@]}" "$1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

pc_file=$(find "$prefix" -name hwinfo-schema.pc)
[ -n "$pc_file" ] || fail "hwinfo-schema.pc is not installed"
libdir=$(dirname "$(dirname "$pc_file")")
for f in sbin/hwinfod bin/hwinfo lib/systemd/system/hwinfod.service lib/systemd/system/hwinfod.socket \
         include/hwinfo/schema/registration.h include/hwinfo/schema/utf8.h \
         include/hwinfo/base/status.h include/hwinfo/base/status_or.h \
         include/hwinfo/proto/pose.pb.h include/hwinfo/cloud/task_manage.pb.h \
         include/hwinfo/google/api/annotations.pb.h \
         share/hwinfo/hwinfo-schema.desc share/hwinfo/proto/google/api/annotations.proto; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for f in libhwinfo-schema.a libhwinfo-schema.so libhwinfo-schema.so.0 \
         cmake/HwinfoSchema/HwinfoSchemaConfig.cmake; do
  [ -e "$libdir/$f" ] || fail "$f is not installed in $libdir"
done
[ ! -e "$prefix/include/hwinfo/rpc" ] || fail "the rpc runtime's headers are installed"
[ ! -e "$prefix/include/hwinfo/binding" ] || fail "the service binding's headers are installed"
[ ! -e "$prefix/include/hwinfo/schema/hardware_information_service.h" ] || fail "the service binding is installed"
for f in libhwinfo-rpc.a libhwinfo-base.a; do
  [ ! -e "$libdir/$f" ] || fail "$f is installed"
done

# Protobuf and zlib only: in what the shared library needs (its dynamic
# section, readable for any target), and in what the CMake package and the
# pkg-config file ask of a consumer.
shared_needs=$(readelf -d "$libdir/libhwinfo-schema.so.0" | grep NEEDED)
! grep -q nghttp2 <<<"$shared_needs" || fail "libhwinfo-schema.so.0 loads nghttp2:
$shared_needs"
grep -q libprotobuf <<<"$shared_needs" || fail "libhwinfo-schema.so.0 does not load protobuf"
grep -q libz <<<"$shared_needs" || fail "libhwinfo-schema.so.0 does not load zlib"
! grep -rqi nghttp2 "$libdir/cmake/HwinfoSchema" "$libdir/pkgconfig/hwinfo-schema.pc" ||
  fail "the CMake package or the pkg-config file names nghttp2"
requires=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --print-requires --print-requires-private hwinfo-schema | sort)
[ "$requires" = "$(printf 'protobuf\nzlib')" ] || fail "hwinfo-schema requires:
$requires"
# The exported targets link the protobuf and zlib targets and nothing else.
while IFS= read -r -d ';' linked; do
  case $linked in
    protobuf::libprotobuf | ZLIB::ZLIB | '\$<LINK_ONLY:ZLIB::ZLIB>') ;;
    *) fail "an exported target links $linked" ;;
  esac
done < <(sed -n 's/^ *INTERFACE_LINK_LIBRARIES "\(.*\)"$/\1;/p' "$libdir"/cmake/HwinfoSchema/HwinfoSchemaTargets.cmake | tr -d '\n')
grep -qx "ExecStart=$prefix/sbin/hwinfod" "$prefix/lib/systemd/system/hwinfod.service" ||
  fail "the installed unit does not start the installed daemon"

# The schema files under their import paths: all there, and protoc reads them
# from the installed tree alone (plus its own well-known types).
proto_root=$prefix/share/hwinfo/proto
mapfile -t protos < <(cd "$proto_root" && ls proto/*.proto cloud/*.proto)
[ "${#protos[@]}" -eq 36 ] || fail "${#protos[@]} schema files installed, not 36"
(cd "$proto_root" && protoc -I. -I/usr/include --descriptor_set_out=/dev/null "${protos[@]}") ||
  fail "the installed schema files do not compile from their import paths"

expected="36 schema files registered
quellmir_base_station_cloud.BaseStationInfoReportState.ReadyState: proto/base_station_cloud.proto
task_manage.SyncCronTaskReq: cloud/task_manage.proto
pose.Pose X after a round trip: 1.5
message:\"\\xff\": string field hardware_information.ItemReply.message contains invalid UTF-8
descriptor set: 36 schema files"
check_run() {
  local name=$1; shift
  local output
  output=$("${emulator[@]}" "$@" "$prefix/share/hwinfo/hwinfo-schema.desc") || fail "$name exits with status $?"
  [ "$output" = "$expected" ] || fail "$name prints:
$output
expected:
$expected"
  echo "$name: ok"
}

# CMake: find_package(HwinfoSchema) and its two targets.
cmake -S "$consumer_dir" -B "$work/cmake" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
cmake --build "$work/cmake" -j2 >/dev/null
# (The list is taken whole: grep -q in a pipe may end the program early,
# and pipefail counts that as a failure.)
grep -q "libhwinfo-schema.so.0 => $libdir/" <<<"$(loaded_libraries "$work/cmake/consumer_shared")" ||
  fail "consumer_shared does not load the installed shared library"
! grep -q libhwinfo-schema <<<"$(loaded_libraries "$work/cmake/consumer_static")" ||
  fail "consumer_static loads the shared library"
for consumer in consumer_shared consumer_static; do
  ! grep -q nghttp2 <<<"$(loaded_libraries "$work/cmake/$consumer")" || fail "$consumer loads nghttp2"
done
check_run "find_package, HwinfoSchema::schema" "$work/cmake/consumer_shared"
check_run "find_package, HwinfoSchema::schema_static" "$work/cmake/consumer_static"

# pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -ra flags < <(pkg-config --cflags --libs hwinfo-schema)
read -ra own_flags <<<"$cxx_flags $linker_flags"
"${HWINFO_CXX:-g++}" -std=c++20 "${own_flags[@]}" -o "$work/consumer_pkg_config" "$consumer_dir/consumer.cc" "${flags[@]}"
! grep -q nghttp2 <<<"$(LD_LIBRARY_PATH=$libdir loaded_libraries "$work/consumer_pkg_config")" || fail "consumer_pkg_config loads nghttp2"
LD_LIBRARY_PATH=$libdir check_run "pkg-config hwinfo-schema" "$work/consumer_pkg_config"

# pkg-config --static: the archive and what protobuf and zlib need, nothing
# of the project beside it; every schema file still registers at start.
read -ra static_flags < <(pkg-config --static --cflags --libs hwinfo-schema)
static_link=()
for flag in "${static_flags[@]}"; do
  case $flag in
    -lhwinfo-schema) static_link+=(-Wl,-Bstatic -lhwinfo-schema -Wl,-Bdynamic) ;;
    -lhwinfo-* | *nghttp2*) fail "pkg-config --static names $flag" ;;
    *) static_link+=("$flag") ;;
  esac
done
"${HWINFO_CXX:-g++}" -std=c++20 "${own_flags[@]}" -o "$work/consumer_pkg_config_static" "$consumer_dir/consumer.cc" "${static_link[@]}"
! grep -q libhwinfo-schema <<<"$(loaded_libraries "$work/consumer_pkg_config_static")" ||
  fail "consumer_pkg_config_static loads the shared library"
check_run "pkg-config --static hwinfo-schema" "$work/consumer_pkg_config_static"
