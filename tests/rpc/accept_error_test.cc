// How the accept loop treats each failure of accept4: errors of the pending
// connection are passed over at once, a shortage pauses accepting, and only
// what is wrong with the listener itself ends Serve.
#include <errno.h>
#include <string.h>

#include "gtest/gtest.h"
#include "rpc/server.h"

namespace {

using rpc::AcceptErrorKind;

struct AcceptErrorCase {
  int error;
  AcceptErrorKind kind;
};

void PrintTo(const AcceptErrorCase& c, std::ostream* out) {
  *out << strerrorname_np(c.error);
}

class AcceptErrorTest : public ::testing::TestWithParam<AcceptErrorCase> {};

TEST_P(AcceptErrorTest, IsClassified) {
  EXPECT_EQ(rpc::ClassifyAcceptError(GetParam().error), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, AcceptErrorTest,
    ::testing::Values(
        // The backlog is empty.
        AcceptErrorCase{EAGAIN, AcceptErrorKind::kNoneLeft},
        // accept(2): Linux passes on the pending connection's network errors;
        // the next connection is unaffected.
        AcceptErrorCase{EINTR, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ECONNABORTED, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EPROTO, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ENOPROTOOPT, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{ENETDOWN, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ENETUNREACH, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EHOSTDOWN, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EHOSTUNREACH, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ENONET, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EOPNOTSUPP, AcceptErrorKind::kRetryNow},
        // Shortages that pass.
        AcceptErrorCase{EMFILE, AcceptErrorKind::kPause}, AcceptErrorCase{ENFILE, AcceptErrorKind::kPause},
        AcceptErrorCase{ENOBUFS, AcceptErrorKind::kPause}, AcceptErrorCase{ENOMEM, AcceptErrorKind::kPause},
        AcceptErrorCase{EPERM, AcceptErrorKind::kPause},
        // The listener itself is broken.
        AcceptErrorCase{EBADF, AcceptErrorKind::kFatal}, AcceptErrorCase{EINVAL, AcceptErrorKind::kFatal},
        AcceptErrorCase{ENOTSOCK, AcceptErrorKind::kFatal}, AcceptErrorCase{EFAULT, AcceptErrorKind::kFatal}),
    [](const auto& info) { return std::string(strerrorname_np(info.param.error)); });

}  // namespace
