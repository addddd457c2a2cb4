/*
 * Loads a file of name=value secrets and checks access keys against PBKDF2 hashes kept in it. load
 * opens the file once, refuses it unless the open descriptor is a regular file owned by the
 * effective user with no group or other permission bits, reads it whole and stores each name
 * upper-cased, so lookups ignore case and get returns the first match. Access keys are stored as
 * "pbkdf2-sha256$iterations$salt$hash" with Base64 salt and hash; makeAccessKeyHash writes that
 * form with a random salt, and checkAccessKey re-derives with the stored salt, count and length
 * and compares in constant time.
 */
#include "common/secrets.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "common/exceptions.h"
#include "common/hashes.h"
#include "common/text.h"
#include "common/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHashScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string fold(std::string_view name) { return upperLatin(name); }

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Keeps only the permission and special bits: a st_mode of 0100640 prints as "0640", and four
// digits plus the terminator fit the buffer.
std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The message holds the action, the path and the system's text for the error number, never any of
// the file's content.
[[noreturn]] void ioError(const char* action, const fs::path& path, int error) {
  throw EInOutError(std::string(action) + " " + quoted(path) + ": " +
                    std::system_category().message(error));
}

// Closes the descriptor on every way out of load, including the throws of the checks after the
// open.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A malformed Base64 field becomes none, so parseStoredHash rejects it instead of letting
// EArchiveError escape.
std::optional<std::string> decodeBase64(std::string_view text) {
  try {
    return base64Decode(text);
  } catch (const EArchiveError&) {
    return std::nullopt;
  }
}

std::string pbkdf2(std::string_view key, std::string_view salt, int iterations, size_t length) {
  std::string out(length, '\0');
  // HMAC-SHA256 producing `length` bytes; any OpenSSL return other than 1 raises.
  if (PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(length), reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw Exception("Falha ao calcular o hash da chave de acesso");
  return out;
}

struct StoredHash {
  int iterations = 0;
  std::string salt;
  std::string hash;
};

std::optional<StoredHash> parseStoredHash(std::string_view stored) {
  const std::vector<std::string> fields = splitAll(stored, '$');
  if (fields.size() != 4 || fields[0] != kHashScheme) return std::nullopt;
  StoredHash parsed;
  const std::string& count = fields[1];
  // The count must be a whole decimal number of at least 1: "0", "-5" and "100x" are all rejected.
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
  if (error != std::errc() || end != count.data() + count.size() || parsed.iterations < 1)
    return std::nullopt;
  auto salt = decodeBase64(fields[2]);
  auto hash = decodeBase64(fields[3]);
  // checkAccessKey derives as many bytes as the stored hash holds, so the 16 to 64 byte bound here
  // also bounds that comparison.
  if (!salt || salt->empty() || !hash || hash->size() < 16 || hash->size() > 64) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.hash = std::move(*hash);
  return parsed;
}

}  // namespace

SecretsFile SecretsFile::load(const fs::path& path) {
  FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) ioError("Não foi possível abrir o arquivo de segredos", path, errno);

  // Checked on the open file, so that the file judged is the file read.
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) ioError("Não foi possível ler o arquivo de segredos", path, errno);
  if (!S_ISREG(info.st_mode))
    throw Exception("O arquivo de segredos " + quoted(path) + " não é um arquivo comum");
  // A file owned by another account is refused even when its mode is 0600.
  if (info.st_uid != ::geteuid())
    throw Exception("O arquivo de segredos " + quoted(path) + " pertence ao usuário " +
                    std::to_string(info.st_uid) + " e não ao usuário do servidor (" +
                    std::to_string(::geteuid()) + "); ele deve pertencer ao usuário do " +
                    "servidor e ter o modo 0600");
  // Any group or other bit fails, so 0640 and 0604 are refused while 0600 and 0400 pass.
  if ((info.st_mode & 077) != 0)
    throw Exception("O arquivo de segredos " + quoted(path) + " tem o modo " +
                    octalMode(info.st_mode) + " e pode ser acessado por outros usuários; " +
                    "o modo exigido é 0600 (chmod 600 " + quoted(path) + ")");

  std::string data;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      ioError("Não foi possível ler o arquivo de segredos", path, errno);
    }
    if (count == 0) break;
    data.append(buffer, static_cast<size_t>(count));
  }

  SecretsFile secrets;
  secrets.path_ = path;
  std::string_view body = data;
  // A leading UTF-8 byte order mark is skipped so that it does not join the first name.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  size_t lineNumber = 0;
  // Lines are counted from 1, skipped lines included, so the number in an error matches the line
  // in the file.
  for (const std::string& rawLine : splitAll(body, '\n')) {
    ++lineNumber;
    const std::string_view line = trim(rawLine);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t equals = line.find('=');
    const std::string_view name = equals == std::string_view::npos ? std::string_view{}
                                                                  : trim(line.substr(0, equals));
    // The line itself may hold a secret, so only its number is reported.
    if (name.empty())
      throw Exception("A linha " + std::to_string(lineNumber) + " do arquivo de segredos " +
                      quoted(path) + " não tem a forma nome=valor");
    // Only the first "=" splits, so "k = a=b" stores K with value "a=b"; duplicate names are all
    // kept and get finds the first.
    secrets.entries_.emplace_back(fold(name), std::string(trim(line.substr(equals + 1))));
  }
  return secrets;
}

std::optional<std::string> SecretsFile::get(std::string_view name) const {
  const std::string wanted = fold(name);
  for (const auto& [entryName, value] : entries_)
    if (entryName == wanted) return value;
  return std::nullopt;
}

std::string SecretsFile::getOr(std::string_view name, std::string_view defaultValue) const {
  std::optional<std::string> value = get(name);
  return value ? std::move(*value) : std::string(defaultValue);
}

bool SecretsFile::checkAccessKey(std::string_view name, std::string_view key) const {
  const std::optional<std::string> stored = get(name);
  if (!stored) {
    // The same work as a real check, so that the time taken does not tell
    // whether the name exists.
    pbkdf2(key, std::string(kSaltBytes, '\0'), kAccessKeyIterations, kHashBytes);
    return false;
  }
  const std::optional<StoredHash> parsed = parseStoredHash(*stored);
  // A stored value in the wrong form raises rather than answering false; the message names the
  // secret but not its value.
  if (!parsed)
    throw Exception("O segredo \"" + std::string(name) + "\" do arquivo de segredos " +
                    quoted(path_) + " não é um hash de chave de acesso (" +
                    std::string(kHashScheme) + "$iterações$sal$hash)");
  const std::string derived = pbkdf2(key, parsed->salt, parsed->iterations, parsed->hash.size());
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so the time does not tell how
  // much of the key matched.
  return CRYPTO_memcmp(derived.data(), parsed->hash.data(), derived.size()) == 0;
}

std::string SecretsFile::hashAccessKey(std::string_view key, std::string_view salt, int iterations) {
  // The same bounds parseStoredHash demands when it reads the result back.
  if (salt.empty() || iterations < 1)
    throw Exception("Hash de chave de acesso exige sal e ao menos uma iteração");
  return std::string(kHashScheme) + "$" + std::to_string(iterations) + "$" + base64Encode(salt) +
         "$" + base64Encode(pbkdf2(key, salt, iterations, kHashBytes));
}

std::string SecretsFile::makeAccessKeyHash(std::string_view key) {
  std::string salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
    throw Exception("Falha ao gerar o sal do hash da chave de acesso");
  return hashAccessKey(key, salt);
}

}  // namespace zyn
