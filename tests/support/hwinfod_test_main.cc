// Test main for the tests that run the real hwinfod: the schema library is
// initialised first, as every program that links it does at start, and the
// cases run in a private network namespace (private_network.h), entered
// only when they run.
#include <cstdio>

#include "gtest/gtest.h"
#include "schema/registration.h"
#include "tests/support/private_network.h"

int main(int argc, char** argv) {
  schema::InitializeSchemaLibraryOrDie();
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    base::Status entered = support::EnterPrivateNetwork();
    if (entered.code() == base::StatusCode::kPermissionDenied) {
      printf("[  SKIPPED ] every case: %s\n", std::string(entered.message()).c_str());
      return support::kSkippedWithoutRoot;
    }
    if (!entered.ok()) {
      fprintf(stderr, "private network namespace: %s\n", std::string(entered.message()).c_str());
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
