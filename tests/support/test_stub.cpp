/*
 * Copies the built stub under a chosen name into a folder, makes the copy executable and writes
 * its modes as "key=value" lines to "<copy>.stub" beside it.
 */
#include "support/test_stub.h"

#include <fstream>

namespace zyn::test {

namespace fs = std::filesystem;

fs::path testStubProgram() { return ZYN_TEST_STUB; }

fs::path installTestStub(const fs::path& folder, const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& modes) {
  fs::create_directories(folder);
  const fs::path copy = folder / name;
  // overwrite_existing lets a test install the same name again with new modes.
  fs::copy_file(testStubProgram(), copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  // trunc drops the modes of an earlier install.
  std::ofstream out(copy.string() + ".stub", std::ios::trunc);
  for (const auto& [key, value] : modes) out << key << "=" << value << "\n";
  return copy;
}

}  // namespace zyn::test
