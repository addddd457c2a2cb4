#pragma once
// The secrets file: engine passwords, access keys and the like, kept out of
// the INI files and out of the code. The file must be the server user's own
// and closed to everyone else (mode 0600), or it is not read at all. Values
// never reach a log: this class has no way to print them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zyn {

class SecretsFile {
 public:
  // PBKDF2-HMAC-SHA256 work factor for new access-key hashes; checks use the
  // count stored with each hash, so raising it later keeps old hashes valid.
  static constexpr int kAccessKeyIterations = 600000;

  SecretsFile() = default;  // holds no secrets

  // Lines "name=value" in UTF-8; blank lines and lines starting with "#" or
  // ";" are skipped; name and value are trimmed. Raises zyn::Exception when
  // the file is not a regular file owned by the process's user with no
  // access for group and others, or when a line is not of the form
  // name=value; EInOutError when it cannot be read.
  static SecretsFile load(const std::filesystem::path& path);

  // Names ignore the case of ASCII and accented Latin letters; the first
  // line of a name wins.
  std::optional<std::string> get(std::string_view name) const;
  // Built-in secrets keep their default while the file does not name them.
  std::string getOr(std::string_view name, std::string_view defaultValue) const;

  // Whether `key` matches the stored hash of the secret `name`
  // ("pbkdf2-sha256$<iterations>$<salt-base64>$<hash-base64>"), compared in
  // constant time. A missing secret is no match (after the same work as a
  // check); a stored value of another form raises zyn::Exception, since it is
  // a mistake in the file.
  bool checkAccessKey(std::string_view name, std::string_view key) const;

  // The stored form of a key's hash with the given salt (raw bytes).
  static std::string hashAccessKey(std::string_view key, std::string_view salt,
                                   int iterations = kAccessKeyIterations);
  // The same with a fresh random salt; what an administrator puts in the file.
  static std::string makeAccessKeyHash(std::string_view key);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::vector<std::pair<std::string, std::string>> entries_;  // folded name, value
};

}  // namespace zyn
