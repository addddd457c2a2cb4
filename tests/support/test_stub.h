#pragma once
// Installs zyn_test_stub (test_stub_main.cpp) under a given name with its
// modes, as a copy, so /proc/<pid>/exe shows the installed name.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zyn::test {

// The built stub program.
std::filesystem::path testStubProgram();

// Copies the stub to `folder/name` (executable) and writes its modes
// ("key", "value") beside it; answers the copy's path.
std::filesystem::path installTestStub(const std::filesystem::path& folder, const std::string& name,
                                      const std::vector<std::pair<std::string, std::string>>& modes);

}  // namespace zyn::test
