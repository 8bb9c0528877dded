# What `cmake --install` lays out:
#   sbin/hwinfod, bin/hwinfo, lib/systemd/system/hwinfod.service and
#   hwinfod.socket, share/man/man8/hwinfod.8.gz, share/man/man1/hwinfo.1.gz (service)
#   the schema library, shared (libhwinfo-schema.so.0)               (runtime)
#   the schema library static (libhwinfo-schema.a), its headers (schema/,
#   base/ and the generated ones) under include/hwinfo, the schema files under their import paths
#   in share/hwinfo/proto, a descriptor set of the whole library
#   (share/hwinfo/hwinfo-schema.desc), the CMake package HwinfoSchema and
#   the pkg-config file hwinfo-schema.pc                              (dev)
# The words in brackets are the install components, one per Debian package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HWINFO_SYSTEMD_UNIT_DIR lib/systemd/system
    CACHE STRING "Where the systemd unit goes, relative to the prefix")
set(hwinfo_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/hwinfo)
set(hwinfo_proto_dir ${CMAKE_INSTALL_DATADIR}/hwinfo/proto)
set(hwinfo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/HwinfoSchema)

# --- The service --------------------------------------------------------------

install(TARGETS hwinfod RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT service)
install(TARGETS hwinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)

# The unit names the daemon where it is installed, so it is written at install
# time, for the prefix in effect then (cmake --install --prefix, or the
# packages' /usr).
if(IS_ABSOLUTE "${CMAKE_INSTALL_SBINDIR}")
  set(hwinfod_dir "${CMAKE_INSTALL_SBINDIR}")
else()
  set(hwinfod_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}")
endif()
install(CODE "
  set(HWINFOD_PATH \"${hwinfod_dir}/hwinfod\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${HWINFO_SYSTEMD_UNIT_DIR}/hwinfod.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/hwinfod.service\" \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
" COMPONENT service)
# The socket unit names no path: installed as it is.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/hwinfod.socket DESTINATION ${HWINFO_SYSTEMD_UNIT_DIR}
        COMPONENT service)

# The manual pages hwinfod(8) and hwinfo(1), compressed as Debian installs
# them (gzip -9n: no name or time stamp, so the same bytes on every build).
foreach(page hwinfod.8 hwinfo.1)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND hwinfo_man_pages ${PROJECT_BINARY_DIR}/man/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT service)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${hwinfo_man_pages})

# --- The schema library ---------------------------------------------------------

# Message types and their helpers, depending on protobuf and zlib only: no
# runtime, no socket (the service binding and rpc/ are the project's own and
# stay out). The shared library is linked from the very objects of the
# static one, so those are built position-independent; base's few objects
# go into both (the static one takes them in schema/CMakeLists.txt), so base
# is no library of its own here.
set_target_properties(schema base PROPERTIES POSITION_INDEPENDENT_CODE ON)
set_target_properties(schema PROPERTIES OUTPUT_NAME hwinfo-schema EXPORT_NAME schema_static)

# One shared object: a fleet program links one file.
add_library(schema_shared SHARED $<TARGET_OBJECTS:schema> $<TARGET_OBJECTS:base>)
set_target_properties(schema_shared PROPERTIES
  OUTPUT_NAME hwinfo-schema
  EXPORT_NAME schema
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(schema_shared INTERFACE
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/gen> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_link_libraries(schema_shared PUBLIC protobuf::libprotobuf PRIVATE ZLIB::ZLIB)

install(TARGETS schema_shared EXPORT HwinfoSchemaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${hwinfo_include_dir})
install(TARGETS schema EXPORT HwinfoSchemaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${hwinfo_include_dir})
# `cmake --install --strip` (and cpack) strips executables and shared
# libraries; the static ones lose their debugging information only.
foreach(archive $<TARGET_FILE_NAME:schema>)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${archive}\")
  endif()" COMPONENT dev)
endforeach()

# Headers, under the paths programs include them by: "schema/registration.h",
# "base/status.h", "proto/pose.pb.h", "google/api/annotations.pb.h".
install(DIRECTORY ${PROJECT_SOURCE_DIR}/schema/ DESTINATION ${hwinfo_include_dir}/schema COMPONENT dev
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/base/ DESTINATION ${hwinfo_include_dir}/base COMPONENT dev
        FILES_MATCHING PATTERN "*.h")
foreach(dir proto cloud google/api)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/gen/${dir}/ DESTINATION ${hwinfo_include_dir}/${dir} COMPONENT dev
          FILES_MATCHING PATTERN "*.pb.h" PATTERN "*.grpc.pb.h" EXCLUDE)
endforeach()

# The schema files under their import paths, with the published HTTP
# annotation files they import, so that protoc -I share/hwinfo/proto works.
file(GLOB hwinfo_schema_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/proto/*.proto ${PROJECT_SOURCE_DIR}/cloud/*.proto)
list(SORT hwinfo_schema_files)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/proto/ DESTINATION ${hwinfo_proto_dir}/proto COMPONENT dev
        FILES_MATCHING PATTERN "*.proto")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/cloud/ DESTINATION ${hwinfo_proto_dir}/cloud COMPONENT dev
        FILES_MATCHING PATTERN "*.proto")
install(FILES ${GOOGLEAPIS_DIR}/google/api/annotations.proto ${GOOGLEAPIS_DIR}/google/api/http.proto
        DESTINATION ${hwinfo_proto_dir}/google/api COMPONENT dev)

# Every schema file and everything it imports, for tools that take a
# descriptor set rather than .proto files.
set(hwinfo_descriptor_set ${PROJECT_BINARY_DIR}/hwinfo-schema.desc)
add_custom_command(
  OUTPUT ${hwinfo_descriptor_set}
  COMMAND protobuf::protoc
          -I${PROJECT_SOURCE_DIR} -I${GOOGLEAPIS_DIR} -I${Protobuf_INCLUDE_DIR}
          --include_imports --descriptor_set_out=${hwinfo_descriptor_set}
          ${hwinfo_schema_files}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  DEPENDS ${hwinfo_schema_files} protobuf::protoc
  COMMENT "Writing the descriptor set of the schema library"
  VERBATIM)
add_custom_target(schema_descriptor_set ALL DEPENDS ${hwinfo_descriptor_set})
install(FILES ${hwinfo_descriptor_set} DESTINATION ${CMAKE_INSTALL_DATADIR}/hwinfo COMPONENT dev)

# find_package(HwinfoSchema): HwinfoSchema::schema (shared) and
# HwinfoSchema::schema_static.
install(EXPORT HwinfoSchemaTargets NAMESPACE HwinfoSchema:: DESTINATION ${hwinfo_cmake_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/HwinfoSchemaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/HwinfoSchemaConfig.cmake
  INSTALL_DESTINATION ${hwinfo_cmake_dir}
  PATH_VARS hwinfo_proto_dir)
# Before 1.0 a minor version may change the library's face.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HwinfoSchemaConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HwinfoSchemaConfig.cmake ${PROJECT_BINARY_DIR}/HwinfoSchemaConfigVersion.cmake
        DESTINATION ${hwinfo_cmake_dir} COMPONENT dev)

# pkg-config hwinfo-schema. The prefix is found from the file's own place, so
# the tree may be installed or packaged under any prefix.
file(RELATIVE_PATH hwinfo_pc_to_prefix
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/hwinfo-schema.pc.in ${PROJECT_BINARY_DIR}/hwinfo-schema.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hwinfo-schema.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
