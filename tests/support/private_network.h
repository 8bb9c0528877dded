// PrivateNetwork: a GoogleTest environment that moves the test process into
// a network namespace of its own, with loopback up, before its first test
// case runs. hwinfod listens on the fixed 127.0.0.1:50051; in a namespace of
// its own each test process meets no other server there, so cases run in
// parallel. Listing the cases (--gtest_list_tests) sets up no environment,
// so discovery needs no privilege.
//
// Entering a namespace needs root (CAP_SYS_ADMIN), and so does the mount
// namespace in which Hwinfod runs the program: without it every case is
// skipped with a message saying so. The namespace is entered once per
// process; a process that runs several cases runs them one after the other
// in the same namespace.
#ifndef HWINFO_TESTS_SUPPORT_PRIVATE_NETWORK_H_
#define HWINFO_TESTS_SUPPORT_PRIVATE_NETWORK_H_

#include "gtest/gtest.h"

namespace support {

class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override;
};

}  // namespace support

#endif  // HWINFO_TESTS_SUPPORT_PRIVATE_NETWORK_H_
