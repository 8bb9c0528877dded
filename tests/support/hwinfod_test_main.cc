// Test main for the tests that run the real hwinfod: the schema library is
// initialised first, as every program that links it does at start, and the
// cases run in a private network namespace (private_network.h).
#include "gtest/gtest.h"
#include "schema/registration.h"
#include "tests/support/private_network.h"

int main(int argc, char** argv) {
  schema::InitializeSchemaLibraryOrDie();
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new support::PrivateNetwork);
  return RUN_ALL_TESTS();
}
