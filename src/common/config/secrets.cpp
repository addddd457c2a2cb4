/*
 * Reads, checks and rewrites the secrets file, and hashes and checks access keys with
 * PBKDF2-HMAC-SHA256 from OpenSSL. readChecked judges the opened descriptor before any byte is
 * read, and both load and writeSecret go through it, so neither parses a file that fails the owner
 * and mode checks. load keeps the entries in file order with folded names and get returns the
 * first match, the same line writeSecret replaces. Stored hashes are four '$'-separated fields
 * that hashAccessKey builds and parseStoredHash takes apart; writes go through
 * replaceWithPrivateFile, which renames a private temporary file over the target.
 */
#include "common/config/secrets.h"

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

#include <fmt/format.h>

#include "common/core/exceptions.h"
#include "common/core/unique_fd.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHashScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr size_t kAccessKeyBytes = 24;

// Every name goes through this one folding, at load, in get and in writeSecret, so all three agree
// on which names are the same.
std::string fold(std::string_view name) { return upperLatin(name); }

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string octalMode(mode_t mode) {
  char text[8];
  // Only the permission and special bits are kept, so a regular file's mode shows as, for example,
  // "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

[[noreturn]] void ioError(const char* action, const fs::path& path, int error) {
  throw EInOutError(std::string(action) + " " + quoted(path) + ": " + std::system_category().message(error));
}

std::optional<std::string> decodeBase64(std::string_view text) {
  try {
    // A text that base64Decode rejects with EArchiveError becomes an empty optional, so a bad
    // field counts as a stored value of the wrong form instead of escaping as that error.
    return base64Decode(text);
  } catch (const EArchiveError&) {
    return std::nullopt;
  }
}

std::string pbkdf2(std::string_view key, std::string_view salt, int iterations, size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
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
  // The scheme must equal kHashScheme exactly and there must be four fields; a value with a fifth
  // '$' gives five fields and is refused.
  if (fields.size() != 4 || fields[0] != kHashScheme) return std::nullopt;
  StoredHash parsed;
  const std::string& count = fields[1];
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
  // The whole field must be digits forming a positive int: "600000x", "0" or a count past int's
  // range refuse the hash.
  if (error != std::errc() || end != count.data() + count.size() || parsed.iterations < 1)
    return std::nullopt;
  auto salt = decodeBase64(fields[2]);
  auto hash = decodeBase64(fields[3]);
  // The stored hash's length later becomes the derivation length, so the 16 to 64 byte bound also
  // bounds what a check derives; an empty salt is refused.
  if (!salt || salt->empty() || !hash || hash->size() < 16 || hash->size() > 64) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.hash = std::move(*hash);
  return parsed;
}

std::string randomBytes(size_t count, const char* failure) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
    throw Exception(failure);
  return bytes;
}

// Secrets never sit in a file others may read, not even for a moment: the
// temporary file is created 0600 and renamed over the target once on disk.
void replaceWithPrivateFile(const fs::path& target, std::string_view bytes) {
  // A bare file name has no parent, so the temporary file and the folder sync use the current
  // folder.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string suffix;
  for (const unsigned char c : randomBytes(8, "Falha ao gerar um nome temporário"))
    suffix += fmt::format("{:02x}", c);
  // A leading dot and 16 hex digits from 8 random bytes give a hidden name in the target's own
  // folder, so the rename stays within one file system.
  const fs::path temporary = folder / ("." + target.filename().string() + ".tmp" + suffix);
  // O_EXCL makes creation fail instead of reusing an existing file, O_NOFOLLOW refuses a link at
  // that name, and mode 0600 holds from the moment of creation.
  UniqueFd fd(openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) ioError("Não foi possível gravar o arquivo de segredos", temporary, errno);
  // Each later step runs only while error is still 0, so the errno of the first failing step is
  // the one reported.
  int error = writeAll(fd.get(), bytes);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // release hands the descriptor over so UniqueFd does not close it again, while a failing close
  // is still seen.
  if (error == 0 && ::close(fd.release()) != 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ioError("Não foi possível gravar o arquivo de segredos", target, error);
  }
  // Syncing the folder makes the rename itself durable; a folder that cannot be opened is passed
  // over without error.
  UniqueFd dir(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

std::string SecretsFile::readChecked(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) ioError("Não foi possível abrir o arquivo de segredos", path, errno);

  // Checked on the open file, so that the file judged is the file read.
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) ioError("Não foi possível ler o arquivo de segredos", path, errno);
  if (!S_ISREG(info.st_mode))
    throw Exception("O arquivo de segredos " + quoted(path) + " não é um arquivo comum");
  // The owner must be the effective user, so a file of another account is refused even with mode
  // 0600.
  if (info.st_uid != ::geteuid())
    throw Exception("O arquivo de segredos " + quoted(path) + " pertence ao usuário " +
                    std::to_string(info.st_uid) + " e não ao usuário do servidor (" +
                    std::to_string(::geteuid()) + "); ele deve pertencer ao usuário do " +
                    "servidor e ter o modo 0600");
  // Any group or other bit fails: 0640 and 0604 are refused, while 0600 and 0400 pass.
  if ((info.st_mode & 077) != 0)
    throw Exception("O arquivo de segredos " + quoted(path) + " tem o modo " + octalMode(info.st_mode) +
                    " e pode ser acessado por outros usuários; " + "o modo exigido é 0600 (chmod 600 " +
                    quoted(path) + ")");

  std::string data;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      ioError("Não foi possível ler o arquivo de segredos", path, errno);
    }
    if (count == 0) break;
    data.append(buffer, static_cast<size_t>(count));
  }
  return data;
}

SecretsFile SecretsFile::load(const fs::path& path) {
  const std::string data = readChecked(path);
  SecretsFile secrets;
  secrets.path_ = path;
  std::string_view body = data;
  // Without this, a leading UTF-8 byte-order mark would become part of the first name.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  size_t lineNumber = 0;
  // lineNumber counts every line, blank and comment lines included, so the number in an error is
  // the line's place in the file.
  for (const std::string& rawLine : splitAll(body, '\n')) {
    ++lineNumber;
    const std::string_view line = trim(rawLine);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t equals = line.find('=');
    // A line without '=' gets an empty name and is refused, as is "=value"; "a=" is accepted with
    // an empty value.
    const std::string_view name =
        equals == std::string_view::npos ? std::string_view{} : trim(line.substr(0, equals));
    // The line itself may hold a secret, so only its number is reported.
    if (name.empty())
      throw Exception("A linha " + std::to_string(lineNumber) + " do arquivo de segredos " + quoted(path) +
                      " não tem a forma nome=valor");
    // Duplicates are all stored; get stops at the first, so a later line with the same folded name
    // is never returned.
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
  if (!parsed)
    throw Exception("O segredo \"" + std::string(name) + "\" do arquivo de segredos " + quoted(path_) +
                    " não é um hash de chave de acesso (" + std::string(kHashScheme) +
                    "$iterações$sal$hash)");
  // Deriving as many bytes as the stored hash holds lets every accepted hash length be compared.
  const std::string derived = pbkdf2(key, parsed->salt, parsed->iterations, parsed->hash.size());
  // CRYPTO_memcmp takes the same time wherever the first differing byte lies, so the time does not
  // reveal how much of the hash matched.
  return CRYPTO_memcmp(derived.data(), parsed->hash.data(), derived.size()) == 0;
}

std::string SecretsFile::hashAccessKey(std::string_view key, std::string_view salt, int iterations) {
  // These are the same forms parseStoredHash refuses, so any hash built here reads back.
  if (salt.empty() || iterations < 1)
    throw Exception("Hash de chave de acesso exige sal e ao menos uma iteração");
  // The derived part is always kHashBytes long, whatever the iteration count.
  return std::string(kHashScheme) + "$" + std::to_string(iterations) + "$" + base64Encode(salt) + "$" +
         base64Encode(pbkdf2(key, salt, iterations, kHashBytes));
}

std::string SecretsFile::makeAccessKeyHash(std::string_view key) {
  return hashAccessKey(key, randomBytes(kSaltBytes, "Falha ao gerar o sal do hash da chave de acesso"));
}

std::string SecretsFile::makeAccessKey() {
  // 24 bytes, a multiple of 3, encode to 32 Base64 characters with no '=' padding.
  std::string key = base64Encode(randomBytes(kAccessKeyBytes, "Falha ao gerar a chave de acesso"));
  // Only '+' and '/' change, to '-' and '_'; letters and digits stay as they are.
  for (char& c : key) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return key;
}

void SecretsFile::writeSecret(const fs::path& path, std::string_view name, std::string_view value) {
  const std::string_view bareName = trim(name);
  // A name that is not already trimmed, holds '=' or a line break, or starts like a comment would
  // read back under another name or not at all, so " key" or "a=b" is refused.
  if (bareName.empty() || bareName != name || name.find_first_of("=\r\n") != std::string_view::npos ||
      name.front() == '#' || name.front() == ';')
    throw Exception("Nome de segredo inválido: \"" + std::string(name) + "\"");
  // The value itself is never shown.
  if (trim(value) != value || value.find_first_of("\r\n") != std::string_view::npos)
    throw Exception("O valor do segredo \"" + std::string(name) +
                    "\" não pode ter quebras de linha nem brancos nas pontas");

  std::error_code ec;
  // Through a link, the file replaced is the link's target, so the link itself stays in place.
  const fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path) : path;
  const bool existed = fs::exists(target, ec);
  // An existing file must pass readChecked's owner and mode checks before it is rewritten; a
  // missing one starts empty.
  const std::string data = existed ? readChecked(target) : std::string();

  const std::string wanted = fold(name);
  const std::string newLine = std::string(name) + "=" + std::string(value);
  std::string out;
  bool replaced = false;
  size_t start = 0;
  // Lines are walked by hand instead of split, so each keeps its exact bytes, '\r' included, and a
  // last line without a break stays without one.
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    const bool hasBreak = end != std::string::npos;
    if (!hasBreak) end = data.size();
    std::string_view line(data.data() + start, end - start);
    std::string_view content = line;
    // Only the first line can carry the mark; it is set aside for matching and written back before
    // the new line.
    if (start == 0 && content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    const std::string_view trimmed = trim(content);
    const size_t equals = trimmed.find('=');
    // Only the first matching line is replaced, the one get returns; later lines of the same name
    // stay as they were.
    if (!replaced && equals != std::string_view::npos && !trimmed.starts_with('#') &&
        !trimmed.starts_with(';') && fold(trim(trimmed.substr(0, equals))) == wanted) {
      out.append(line.data(), static_cast<size_t>(content.data() - line.data()));  // a byte-order mark
      out += newLine;
      // A '\r' ending the old line is kept, so a file with Windows line ends keeps them on the
      // replaced line too.
      if (line.ends_with('\r')) out += '\r';
      replaced = true;
    } else {
      out += line;
    }
    if (hasBreak) out += '\n';
    start = end + 1;
  }
  if (!replaced) {
    // A file whose last line has no break gets one first, so the new entry never joins that line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += newLine + "\n";
  }
  replaceWithPrivateFile(target, out);
}

}  // namespace zyn
