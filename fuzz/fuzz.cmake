# Included by the top-level CMakeLists.txt before any library when
# HWINFO_FUZZ is on: every library of the project is built with libFuzzer's
# coverage instrumentation and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that a fault anywhere on a fuzzed path
# stops the run.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "HWINFO_FUZZ needs clang++ (libFuzzer): configure a build folder of its own with "
                      "-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# The targets name libraries that are defined later; CMake resolves them
# when it generates the build.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/fuzz)
