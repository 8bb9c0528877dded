// The /proc/cpuinfo scanner on a socket holding the input, read in pieces
// whose sizes come from the input, with what every value it returns must
// satisfy: no line break, no colon, nothing trimmable at either end, and
// nothing at all unless a line holds "Serial".
//
// Input: byte 0 gives the number of size bytes that follow (1 to 4); each
// picks one piece size from kPieceSizes, used in turn; the rest is the
// file. The file goes through a SOCK_SEQPACKET socket pair, one record per
// piece, so that each read of the scanner returns exactly one piece: lines
// split across reads anywhere, and lines longer than the scanner's buffer
// (inputs run past 64 KiB), are reached. A writer thread sends the records
// while the scanner reads them.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/standard_output.h"
#include "server/hardware/hardware.h"

namespace {

constexpr size_t kPieceSizes[] = {1, 2, 7, 100, 4096, 65535, hardware::kMaxLineBytes};
constexpr size_t kMaxSizeBytes = 4;
// Records per input before the rest goes in whole reads: a long file in
// single bytes costs a thread switch every few records and would slow the
// fuzzer to a crawl, with nothing more to find past the first pieces.
constexpr size_t kMaxSizedPieces = 512;

bool DiscardOnce() {
  fuzz::DiscardStandardOutput();
  return true;
}

// Sends `file` as records of the sizes in `pieces`, in turn. A record must
// fit the room the scanner's read asks for (its buffer less the unfinished
// line it holds), or the socket would drop the rest of it: each piece is cut
// to that room, and sending stops once an unfinished line fills the buffer
// (the scanner has stopped reading then).
void SendInPieces(int fd, std::string_view file, const std::vector<size_t>& pieces) {
  size_t unfinished = 0;  // bytes after the last line break sent
  for (size_t offset = 0, turn = 0; offset < file.size(); ++turn) {
    size_t room = hardware::kMaxLineBytes - unfinished;
    if (room == 0) break;
    size_t wanted = turn < kMaxSizedPieces ? pieces[turn % pieces.size()] : hardware::kMaxLineBytes;
    size_t n = std::min({wanted, room, file.size() - offset});
    if (send(fd, file.data() + offset, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;  // the reader left
    std::string_view piece = file.substr(offset, n);
    size_t line_break = piece.rfind('\n');
    unfinished = line_break == std::string_view::npos ? unfinished + n : n - line_break - 1;
    offset += n;
  }
  shutdown(fd, SHUT_WR);  // end of file for the scanner
}

// One writer thread for the whole run (a thread per input, under the
// sanitizers, would cost more than the scan): Send hands it a file and
// returns at once; Wait returns once the writer is done with it.
class Writer {
 public:
  Writer() : thread_([this] { Loop(); }) { thread_.detach(); }

  void Send(int fd, std::string_view file, const std::vector<size_t>& pieces) {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    file_ = file;
    pieces_ = &pieces;
    busy_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }

 private:
  void Loop() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return busy_; });
      lock.unlock();
      SendInPieces(fd_, file_, *pieces_);
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;
  int fd_ = -1;
  std::string_view file_;
  const std::vector<size_t>* pieces_ = nullptr;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool discarded = DiscardOnce();
  (void)discarded;
  if (size == 0) return 0;
  const size_t size_bytes = 1 + data[0] % kMaxSizeBytes;
  if (size < 1 + size_bytes) return 0;
  std::vector<size_t> pieces;
  for (size_t i = 1; i <= size_bytes; ++i) pieces.push_back(kPieceSizes[data[i] % std::size(kPieceSizes)]);
  std::string_view input(reinterpret_cast<const char*>(data) + 1 + size_bytes, size - 1 - size_bytes);

  int sockets[2];
  CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) == 0);
  static Writer* writer = new Writer;
  writer->Send(sockets[1], input, pieces);
  std::string value = hardware::ScanSerialNumber(sockets[0]);
  // A scanner that stopped early leaves records unread: closing its end
  // makes the writer's send fail, so that it finishes.
  close(sockets[0]);
  writer->Wait();
  close(sockets[1]);

  CHECK(value.find('\n') == std::string::npos);
  CHECK(value.find(':') == std::string::npos);
  CHECK(hardware::TrimUnicodeSpace(value) == value);
  if (!value.empty()) {
    CHECK(input.find("Serial") != std::string_view::npos);
    CHECK(input.find(value) != std::string_view::npos);
  }
  return 0;
}
