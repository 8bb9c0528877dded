/*
 * Checks how ClientStreamIds classifies one stream identifier after a series of Opened calls. An
 * identifier above the highest opened one is not yet used, one that was opened is used before, and
 * one below the highest that was never opened is skipped. The parameterised cases open their list
 * in order and ask about a single identifier, and the last test shows that the skipped ranges kept
 * are capped.
 */
#include "rpc/client_stream_ids.h"

#include <gtest/gtest.h>

namespace {

using Use = rpc::ClientStreamIds::Use;

// One case: the identifiers passed to Opened in order, the identifier asked about and the expected
// answer; `name` becomes the test's name.
struct UseCase {
  const char* name;
  std::vector<int32_t> opened;
  int32_t id;
  Use expected;
};

class ClientStreamIdsTest : public ::testing::TestWithParam<UseCase> {};

TEST_P(ClientStreamIdsTest, Use) {
  rpc::ClientStreamIds ids;
  // The order of Opened calls matters: in lower_id_ignored, 5 arrives after 9 and still reads as
  // skipped.
  for (int32_t id : GetParam().opened) ids.Opened(id);
  EXPECT_EQ(ids.UseOf(GetParam().id), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientStreamIdsTest,
                         ::testing::Values(UseCase{"nothing_opened", {}, 1, Use::kNotYet},
                                           UseCase{"first_skipped", {5}, 1, Use::kSkipped},
                                           UseCase{"in_order", {1, 3, 5}, 3, Use::kUsedBefore},
                                           UseCase{"the_highest", {1, 3, 5}, 5, Use::kUsedBefore},
                                           UseCase{"above_the_highest", {1, 3, 5}, 7, Use::kNotYet},
                                           UseCase{"inside_a_gap", {1, 9}, 5, Use::kSkipped},
                                           UseCase{"gap_edges", {1, 9}, 7, Use::kSkipped},
                                           UseCase{"after_a_gap", {1, 9, 11}, 11, Use::kUsedBefore},
                                           UseCase{"lower_id_ignored", {1, 9, 5}, 5, Use::kSkipped},
                                           UseCase{"largest_id", {1, 2147483647}, 2147483645, Use::kSkipped}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client that skips identifiers again and again costs a bounded list: the
// oldest skipped ranges are forgotten and count as used.
TEST(ClientStreamIds, RemembersABoundedNumberOfSkippedRanges) {
  rpc::ClientStreamIds ids;
  const int32_t kForgotten = 3;
  const int32_t kRanges = rpc::ClientStreamIds::kMaxSkippedRanges + kForgotten;
  // With i running from 0 through kRanges, kRanges + 1 identifiers are opened (1, 5, 9, ...),
  // leaving kRanges one-identifier gaps, which is kForgotten more than the cap.
  for (int32_t i = 0; i <= kRanges; ++i) ids.Opened(4 * i + 1);  // skips 3, 7, 11, ...
  for (int32_t i = 0; i < kRanges; ++i) {
    // The first kForgotten gaps (3, 7, 11) are the oldest, so they are dropped and read as used
    // before; every later gap is still remembered as skipped.
    Use expected = i < kForgotten ? Use::kUsedBefore : Use::kSkipped;
    EXPECT_EQ(ids.UseOf(4 * i + 3), expected) << "identifier " << 4 * i + 3;
  }
}

}  // namespace
