/*
 * Makes a fresh, uniquely named folder under the system's temporary folder and removes it
 * recursively when the object goes, ignoring errors, with helpers that write, read or make sparse
 * files.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zyn::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zyn-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern then holds the created folder's real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked once after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

void writeSparseFile(const std::filesystem::path& file, std::uintmax_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).close();
  // The file is emptied first, then extended with zeros that take no disk.
  std::filesystem::resize_file(file, size);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string readFileIfAny(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buffer;
  // A stream that did not open yields no bytes, so a missing file answers an empty string instead
  // of throwing.
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace zyn::test
