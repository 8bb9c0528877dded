# hwinfo_grpc_cpp_library(<target> <proto>): a static library of the gRPC C++
# service and stub that grpc_cpp_plugin generates for <proto> (a path from
# the project root). The message types come from the schema library, which
# the target links; whoever links the target includes
# "<proto dir>/<name>.grpc.pb.h". Only the tests and the benchmark use gRPC
# C++; the product never links it.
function(hwinfo_grpc_cpp_library target proto)
  pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
  find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
  get_filename_component(proto_dir ${proto} DIRECTORY)
  get_filename_component(proto_name ${proto} NAME_WE)
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  set(source ${gen_dir}/${proto_dir}/${proto_name}.grpc.pb.cc)
  set(header ${gen_dir}/${proto_dir}/${proto_name}.grpc.pb.h)
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen_dir}
    COMMAND protobuf::protoc -I${PROJECT_SOURCE_DIR} --grpc_out=${gen_dir}
            --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN} ${proto}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DEPENDS ${PROJECT_SOURCE_DIR}/${proto} protobuf::protoc
    COMMENT "Generating the gRPC C++ service and stub of ${proto}"
    VERBATIM)
  # Generated code: its warnings are not ours to fix.
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-w")
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PUBLIC ${gen_dir})
  target_link_libraries(${target} PUBLIC schema PkgConfig::GRPCPP)
endfunction()
