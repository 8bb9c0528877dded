// console: the program's lines on standard output. The entry point prints
// why it stops; the hardware probes print what they are asked and what
// fails.
//
// A caller never waits for standard output: a line is queued whole and a
// writer thread of the console's own writes the queued lines in order, each
// line whole (a batch of whole lines per write). When standard output stalls
// (a pipe whose reader stopped reading) lines queue up to kMaxQueuedBytes;
// lines beyond that are dropped, and the queued ones arrive once
// the reader resumes. A write that fails (standard output closed or broken)
// drops its lines and never stops the process.
// Thread-safe.
#ifndef HWINFO_SERVER_CONSOLE_H_
#define HWINFO_SERVER_CONSOLE_H_

#include <chrono>
#include <cstddef>
#include <string_view>

namespace console {

// Queues `text` followed by a newline.
void WriteLine(std::string_view text);

// Queues `label`, one blank, `detail` and a newline ("open file error: ...").
void WriteLine(std::string_view label, std::string_view detail);

// Waits until every line queued so far has been written (or dropped), but
// at most kMaxFlushWait.
void Flush();

// The most the queue holds while standard output does not take it.
inline constexpr size_t kMaxQueuedBytes = 1 << 20;

// The longest Flush waits: a stopping program writes its last lines if
// standard output takes them, but a stalled reader (a journal that hangs)
// must not keep it alive, or its supervisor never restarts it.
inline constexpr std::chrono::milliseconds kMaxFlushWait{1000};

}  // namespace console

#endif  // HWINFO_SERVER_CONSOLE_H_
