# The part shared by the cross toolchain files beside this one. A target file
# sets HWINFO_TARGET_TRIPLET (the GNU triplet, which is also Debian's multiarch
# name of the target), HWINFO_TARGET_PROCESSOR, HWINFO_TARGET_DEBIAN_ARCH (the
# Debian packages' Architecture) and HWINFO_TARGET_QEMU, then
# includes this file.
#
# Everything comes from Debian: the cross compilers of crossbuild-essential-*,
# the target's libraries and headers from its multiarch -dev packages
# (libprotobuf-dev:arm64, ...), and the code generators (protoc,
# grpc_cpp_plugin) from the build machine's own packages, since they run
# here. Tests run under qemu-user-static called directly (no binfmt
# registration needed).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${HWINFO_TARGET_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${HWINFO_TARGET_TRIPLET})

set(CMAKE_C_COMPILER ${HWINFO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HWINFO_TARGET_TRIPLET}-g++)

# Libraries and headers of the target only (multiarch: /usr/lib/TRIPLET and
# /usr/include); programs of the build machine only.
set(CMAKE_FIND_ROOT_PATH /usr/${HWINFO_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${HWINFO_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest, gtest_discover_tests and the tests that start hwinfod or hwinfo run
# the target's programs through this. No -L: the target's C library is
# installed in its multiarch place (libc6:TARGET, pulled in by the -dev
# packages), where the program's interpreter path finds it. The cross C
# library under /usr/TRIPLET is another Debian revision of glibc, and its
# dynamic loader with the multiarch libc.so.6 hangs at the first thread.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${HWINFO_TARGET_QEMU})

# Installed where Debian puts the target's libraries: lib/TRIPLET, so that
# the schema library, its pkg-config file and its CMake package are found by
# the target's own tools (pkg-config's cross wrapper among them).
# GNUInstallDirs picks that directory only when it is not cross-compiling.
set(CMAKE_INSTALL_LIBDIR lib/${HWINFO_TARGET_TRIPLET} CACHE PATH "Object code libraries (multiarch)")
