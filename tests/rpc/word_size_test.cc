// The runtime's size arithmetic where size_t and long are 32 bits wide (the
// armhf target): the 4 MiB request limit and the 32-bit length of the gRPC
// message prefix, and the session allocator's size classes and alignment.
// The same cases run on every target; on a 64-bit one they show that the
// arithmetic does not depend on the width.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "rpc/grpc_wire.h"
#include "rpc/session_memory.h"

namespace rpc {
namespace {

std::string Prefixed(uint32_t length, std::string_view message) {
  std::string bytes(kMessagePrefixBytes, '\0');
  WriteMessagePrefix(bytes.data(), length);
  bytes.append(message);
  return bytes;
}

TEST(MessagePrefix, CarriesEveryThirtyTwoBitLength) {
  for (uint32_t length : {0u, 4194304u, 2147483647u, 2147483648u, 4294967295u}) {
    std::string bytes = Prefixed(length, "");
    MessagePrefix prefix = ReadMessagePrefix(bytes.data());
    EXPECT_EQ(prefix.length, length);
    EXPECT_EQ(prefix.compressed, 0);
  }
}

TEST(UnaryRequestLimit, TakesExactlyFourMebibytesAndRefusesOneByteMore) {
  const std::string message(kDefaultMaxReceiveMessageBytes, 'x');
  const std::string whole = Prefixed(4194304, message);
  base::StatusOr<std::string_view> taken = ReadUnaryRequest(whole, kDefaultMaxReceiveMessageBytes);
  ASSERT_TRUE(taken.ok()) << taken.status().message();
  EXPECT_EQ(taken->size(), 4194304u);

  base::StatusOr<std::string_view> refused = ReadUnaryRequest(Prefixed(4194305, ""), kDefaultMaxReceiveMessageBytes);
  EXPECT_EQ(refused.status().code(), base::StatusCode::kResourceExhausted);
  EXPECT_EQ(refused.status().message(), "grpc: received message larger than max (4194305 vs. 4194304)");
}

// The largest lengths a prefix can state, against a limit as wide as
// size_t: prefix and message together exceed 32 bits, so the sum must not
// wrap to a few bytes and make a cut-short request look like one with a
// second message.
TEST(UnaryRequestLimit, LengthsNearTheTopOfThirtyTwoBitsAreNotWrapped) {
  for (uint32_t length : {4294967295u, 4294967291u, 4294967290u}) {
    const std::string partial = Prefixed(length, "partial message");
    base::StatusOr<std::string_view> unary = ReadUnaryRequest(partial, SIZE_MAX);
    EXPECT_EQ(unary.status().code(), base::StatusCode::kInternal) << length;
    EXPECT_EQ(unary.status().message(), "grpc: the request ended inside its message") << length;
  }
}

class SessionMemoryTest : public ::testing::Test {
 protected:
  nghttp2_mem* memory_ = SessionMemoryForThisThread();
  void* Malloc(size_t size) { return memory_->malloc(size, memory_->mem_user_data); }
  void* Realloc(void* pointer, size_t size) { return memory_->realloc(pointer, size, memory_->mem_user_data); }
  void Free(void* pointer) { memory_->free(pointer, memory_->mem_user_data); }
};

// Every block is aligned as malloc's are (8 bytes on armhf, 16 on amd64 and
// arm64), at every size class boundary and beyond, and holds its size.
TEST_F(SessionMemoryTest, BlocksKeepMallocAlignmentInEveryClass) {
  for (size_t size : {size_t{1}, size_t{8}, size_t{16}, size_t{24}, size_t{32}, size_t{56}, size_t{120}, size_t{504},
                      size_t{4080}, size_t{4096}, size_t{5000}, size_t{70000}}) {
    auto* block = static_cast<unsigned char*>(Malloc(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i);
    block = static_cast<unsigned char*>(Realloc(block, size * 2 + 1));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i)) << size << " at " << i;
    Free(block);
  }
}

// A size that cannot be had with the block's header added is refused, as
// malloc refuses it; it must not wrap around into a small size class.
TEST_F(SessionMemoryTest, RefusesSizesThatWrapWithTheHeader) {
  for (size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 4, SIZE_MAX - 15}) {
    void* block = Malloc(size);
    EXPECT_EQ(block, nullptr) << size;
    Free(block);
    void* small = Malloc(16);
    ASSERT_NE(small, nullptr);
    void* grown = Realloc(small, size);
    EXPECT_EQ(grown, nullptr) << size;
    Free(grown ? grown : small);
  }
}

}  // namespace
}  // namespace rpc
