# Cross build for 64-bit ARM boards (Debian arm64):
#   scripts/setup-deps --arch arm64
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(HWINFO_TARGET_TRIPLET aarch64-linux-gnu)
set(HWINFO_TARGET_PROCESSOR aarch64)
set(HWINFO_TARGET_DEBIAN_ARCH arm64)
set(HWINFO_TARGET_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
