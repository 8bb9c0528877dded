# Debian packages, built from the install components by `cpack -G DEB` in the
# build folder:
#   hwinfo                 the daemon, the hwinfo command and the systemd units
#                          (service and socket); both are enabled and started
#                          on install
#   libhwinfo-schema0      the shared schema library
#   libhwinfo-schema-dev   headers, static library, schema files, descriptor
#                          set, CMake package and pkg-config file
# The packages install under /usr whatever prefix the build was configured
# with (configure with -DCMAKE_INSTALL_PREFIX=/usr for the multiarch library
# folder). CPack installs with DESTDIR and the prefix /usr, so the unit,
# written at install time, names /usr/sbin/hwinfod.
set(HWINFO_PACKAGE_CONTACT "hwinfo maintainers <root@localhost>"
    CACHE STRING "Maintainer of the Debian packages")

set(CPACK_PACKAGE_NAME hwinfo)
set(CPACK_PACKAGE_VENDOR "hwinfo")
set(CPACK_PACKAGE_CONTACT "${HWINFO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
# Binaries and the shared library without symbols, the static libraries
# without debugging information (see install.cmake).
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL service runtime dev)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies on the Debian libraries that the binaries link (libprotobuf32,
# libnghttp2-14, zlib1g and the C and C++ runtimes), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file for the shared library, so that packages linking it get
# their dependency on libhwinfo-schema0 from dpkg-shlibdeps too.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME hwinfo)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "Hardware information service (machine id, CPU serial number)
hwinfod tells local clients who the host is over gRPC on 127.0.0.1:50051;
hwinfo asks it from the command line. The systemd unit hwinfod.service
runs the daemon unprivileged and sandboxed; hwinfod.socket holds its port.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libhwinfo-schema${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Robot fleet schema library (shared library)
The generated types of the fleet's 36 Protocol Buffers schema files,
registered at start, with their helpers; needs protobuf and zlib only.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libhwinfo-schema-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
# What the headers, the static library, the CMake package and the pkg-config
# file need on the consumer's side.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libprotobuf-dev, zlib1g-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Robot fleet schema library (development files)
Headers, the static library, the 36 schema files under their import paths,
a descriptor set of the library, the CMake package HwinfoSchema and the
pkg-config file hwinfo-schema.")

include(CPack)
