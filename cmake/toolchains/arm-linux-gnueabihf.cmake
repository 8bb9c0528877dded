# Cross build for 32-bit ARM boards with hardware floating point (Debian
# armhf: ARMv7-A, Thumb-2, VFPv3-D16):
#   scripts/setup-deps --arch armhf
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(HWINFO_TARGET_TRIPLET arm-linux-gnueabihf)
set(HWINFO_TARGET_PROCESSOR armv7l)
set(HWINFO_TARGET_DEBIAN_ARCH armhf)
set(HWINFO_TARGET_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
