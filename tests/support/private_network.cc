#include "tests/support/private_network.h"

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {
namespace {

// Sets the loopback interface of the current network namespace up; an empty
// string on success, otherwise the step that failed.
std::string LoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + strerror(errno);
  ifreq request{};
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    error = std::string("SIOCGIFFLAGS lo: ") + strerror(errno);
  } else {
    request.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = std::string("SIOCSIFFLAGS lo: ") + strerror(errno);
  }
  close(fd);
  return error;
}

}  // namespace

void PrivateNetwork::SetUp() {
  if (unshare(CLONE_NEWNET) != 0) {
    if (errno == EPERM && geteuid() != 0) {
      GTEST_SKIP() << "needs root: runs hwinfod in private network and mount namespaces";
    }
    FAIL() << "unshare(CLONE_NEWNET): " << strerror(errno);
  }
  std::string error = LoopbackUp();
  ASSERT_EQ(error, "");
}

}  // namespace support
