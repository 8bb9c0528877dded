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
set(HWINFO_PACKAGE_CONTACT "hwinfo maintainers <hwinfo-maintainers@example.org>"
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

# The packages' Architecture: the target's in a cross build (its toolchain
# file under cmake/toolchains/ names it), the build machine's otherwise.
# dpkg-shlibdeps takes the target from DEB_HOST_ARCH: it then reads the
# target's multiarch library folders with the target's objdump. CPack
# includes the file below when it runs, so a plain `cpack` is right too.
if(HWINFO_TARGET_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${HWINFO_TARGET_DEBIAN_ARCH})
  file(WRITE ${PROJECT_BINARY_DIR}/cpack_target.cmake "set(ENV{DEB_HOST_ARCH} ${HWINFO_TARGET_DEBIAN_ARCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_target.cmake)
endif()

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
# An ldconfig trigger instead of CPack's maintainer scripts that call
# ldconfig themselves.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/libhwinfo-schema0/triggers
    ${PROJECT_SOURCE_DIR}/packaging/debian/libhwinfo-schema0/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/libhwinfo-schema0/postrm)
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

# What Debian asks of every package, installed by the packages only (not by
# a plain `cmake --install`): /usr/share/doc/PACKAGE/copyright and the
# changelog (compressed; a native package's is changelog.gz), and the
# lintian overrides of the package, each with its reason.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
foreach(component service runtime dev)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides ${PROJECT_SOURCE_DIR}/packaging/lintian/${package})
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component}
            EXCLUDE_FROM_ALL)
  endif()
endforeach()

include(CPack)
