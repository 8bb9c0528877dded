// Test main for programs that use the schema library: the library is
// initialised first, as every program that links it does at start.
#include "gtest/gtest.h"
#include "schema/registration.h"

int main(int argc, char** argv) {
  schema::InitializeSchemaLibraryOrDie();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
