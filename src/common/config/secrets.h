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
  // A new access key: 24 random bytes as 32 characters of URL-safe Base64,
  // nothing a shell or the user part of a URL needs to quote.
  static std::string makeAccessKey();

  // Sets the secret `name` to `value` in the file at `path`: the first line
  // of that name (matched as get matches) takes the new value, or a line is
  // added at the end; every other line keeps its bytes. An existing file must
  // pass the checks of load; a new one gets mode 0600. The file (a link's
  // target) is replaced through a temporary file beside it, written with mode
  // 0600, flushed to disk and renamed over it. Raises zyn::Exception for a
  // name or value that would not read back as written, EInOutError when the
  // file cannot be read or written.
  static void writeSecret(const std::filesystem::path& path, std::string_view name, std::string_view value);

  const std::filesystem::path& path() const { return path_; }

 private:
  // The bytes of a file that passes load's checks.
  static std::string readChecked(const std::filesystem::path& path);

  std::filesystem::path path_;
  std::vector<std::pair<std::string, std::string>> entries_;  // folded name, value
};

}  // namespace zyn
