#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zyn::test {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes bytes to a file below the folder (creating subfolders) and answers its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Makes `file` (and its folders) `size` bytes of zeros that take no disk: a
// sparse file, as whoever writes a share can leave one of gigabytes.
void writeSparseFile(const std::filesystem::path& file, std::uintmax_t size);

std::string readFile(const std::filesystem::path& file);
// The file's bytes; empty when it cannot be read.
std::string readFileIfAny(const std::filesystem::path& file);

}  // namespace zyn::test
