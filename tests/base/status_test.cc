/*
 * Checks Status, StatusCodeName and StatusOr. A default Status is OK with an empty message, and
 * code names fall back to "UNKNOWN" outside the enumerators. A StatusOr holds either a value or a
 * non-OK status, and taking the value of an error aborts.
 */
#include "base/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/status_or.h"

namespace base {
namespace {

TEST(Status, DefaultIsOkWithoutMessage) {
  Status status;
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(status.code(), StatusCode::kOk);
  EXPECT_EQ(status.message(), "");
}

TEST(StatusCodeName, NamesEveryCodeAndUnknownBeyond) {
  EXPECT_EQ(StatusCodeName(StatusCode::kOk), "OK");
  EXPECT_EQ(StatusCodeName(StatusCode::kResourceExhausted), "RESOURCE_EXHAUSTED");
  EXPECT_EQ(StatusCodeName(StatusCode::kUnauthenticated), "UNAUTHENTICATED");
  // Both casts lie outside the named codes, one above and one below, and both get "UNKNOWN".
  EXPECT_EQ(StatusCodeName(static_cast<StatusCode>(17)), "UNKNOWN");
  EXPECT_EQ(StatusCodeName(static_cast<StatusCode>(-1)), "UNKNOWN");
}

TEST(StatusOr, HoldsAValue) {
  StatusOr<std::string> result = std::string("value");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, "value");
  EXPECT_EQ(result->size(), 5u);
  EXPECT_TRUE(result.status().ok());
}

TEST(StatusOr, HoldsAnError) {
  StatusOr<int> result = Status(StatusCode::kNotFound, "no such thing");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().code(), StatusCode::kNotFound);
  EXPECT_EQ(result.status().message(), "no such thing");
}

TEST(StatusOr, AnOkStatusWithoutValueBecomesAnError) {
  // An OK status has no value to go with it, so StatusOr stores INTERNAL instead.
  StatusOr<int> result = Status();
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.status().code(), StatusCode::kInternal);
}

TEST(StatusOr, MovesOutMoveOnlyValues) {
  StatusOr<std::unique_ptr<int>> result = std::make_unique<int>(7);
  ASSERT_TRUE(result.ok());
  // Only the rvalue value() can hand out a move-only unique_ptr.
  std::unique_ptr<int> taken = std::move(result).value();
  EXPECT_EQ(*taken, 7);
}

TEST(StatusOrDeathTest, TakingTheValueOfAnErrorAborts) {
  StatusOr<int> result = Status(StatusCode::kInternal, "broken");
  EXPECT_DEATH((void)result.value(), "value taken from an error: broken");
}

}  // namespace
}  // namespace base
