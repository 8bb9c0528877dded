// EnterPrivateNetwork: moves the test process into a network namespace of
// its own, with loopback up. hwinfod listens on the fixed 127.0.0.1:50051;
// in a namespace of its own each test process meets no other server there,
// so test cases run in parallel, one process each.
//
// The test main (hwinfod_test_main.cc) enters it before the cases run, and
// never for a mere listing (--gtest_list_tests), so that test discovery
// needs no privilege. Entering a namespace needs root (CAP_SYS_ADMIN), as
// does the mount namespace in which Hwinfod runs the program: without root
// the program says so and exits with kSkippedWithoutRoot, which ctest counts
// as skipped (SKIP_RETURN_CODE).
#ifndef HWINFO_TESTS_SUPPORT_PRIVATE_NETWORK_H_
#define HWINFO_TESTS_SUPPORT_PRIVATE_NETWORK_H_

#include "base/status.h"

namespace support {

// Keep equal to HWINFO_SKIPPED_WITHOUT_ROOT in tests/CMakeLists.txt.
inline constexpr int kSkippedWithoutRoot = 77;

// PERMISSION_DENIED when the process is not root; another error when a
// step fails that should not.
base::Status EnterPrivateNetwork();

}  // namespace support

#endif  // HWINFO_TESTS_SUPPORT_PRIVATE_NETWORK_H_
