/*
 * Gives the test process a network namespace of its own with loopback up, reporting a missing
 * privilege apart from other failures so the test main can skip rather than fail.
 */
#include "tests/support/private_network.h"

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace support {
namespace {

base::Status ErrnoStatus(const char* step) {
  return base::InternalError(std::string(step) + ": " + strerror(errno));
}

// Sets the loopback interface of the current network namespace up.
base::Status LoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ErrnoStatus("socket");
  ifreq request{};
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  base::Status status;
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    status = ErrnoStatus("SIOCGIFFLAGS lo");
  } else {
    // Reads the flags first and adds IFF_UP, so the interface's other flags are set back
    // unchanged.
    request.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) status = ErrnoStatus("SIOCSIFFLAGS lo");
  }
  close(fd);
  return status;
}

}  // namespace

base::Status EnterPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    // Only EPERM for a process that is not root counts as a missing privilege. The same errno
    // under root, or any other errno, is an internal error.
    if (errno == EPERM && geteuid() != 0) {
      return base::Status(base::StatusCode::kPermissionDenied,
                          "needs root: runs hwinfod in private network and mount namespaces");
    }
    return ErrnoStatus("unshare(CLONE_NEWNET)");
  }
  return LoopbackUp();
}

}  // namespace support
