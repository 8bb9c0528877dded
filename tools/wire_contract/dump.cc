// wire_contract_dump: prints the wire contract of the schema library, as
// registered at start, on standard output. scripts/update-wire-contract
// writes it to schema/wire_contract.txt.
#include <cstdio>
#include <string>

#include "schema/registration.h"
#include "tools/wire_contract/wire_contract.h"

int main() {
  schema::InitializeSchemaLibraryOrDie();
  std::string text =
      "# The wire contract of the schema library: what peers built against it rely on.\n"
      "# Written by wire_contract_dump; after an intended break, run scripts/update-wire-contract.\n" +
      wire_contract::DescribeSchemaLibrary();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
