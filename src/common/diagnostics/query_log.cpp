/*
 * Writes two Windows-1252, CR LF text logs under an exclusive per-file flock, masks PASSWORD
 * literals in SQL before logging it, and turns known English socket errors into Portuguese. Each
 * write opens the file through LockedLogFile, reads what is already there to decide on a leading
 * break or, for QueryLog.txt, a restart at kMaxLines, then appends one block and closes. The
 * in-process mutexes order this process's threads, while the flock orders other processes.
 * SalvaLogCommandText swallows every exception from that path, but LogConexaoServidorServico lets
 * EInOutError through and writes only while the switch file exists.
 */
#include "common/diagnostics/query_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSwitchFile = "ativalog.ini";
constexpr std::string_view kConexaoLogName = "logConexaoDesconexao.txt";
constexpr std::string_view kCrLf = "\r\n";
// Width of the dashed frame line that opens and closes each command block.
constexpr size_t kFrameWidth = 176;

// Message reads "Não foi possível <action> o arquivo "<path>": <system text>"; the error number is
// passed in so a caller can save errno before another call changes it.
[[noreturn]] void throwFileError(std::string_view action, const fs::path& file, int error) {
  throw EInOutError("Não foi possível " + std::string(action) + " o arquivo \"" + file.string() +
                    "\": " + std::generic_category().message(error));
}

// A log file opened for appending and held under an exclusive flock, so that
// writers in other processes (the server's worker programs log to the same
// files) never interleave or lose a block.
class LockedLogFile {
 public:
  explicit LockedLogFile(const fs::path& file) : file_(file) {
    // O_EXCL lets only the call that really creates the file set created_; when another process
    // made it first, EEXIST falls back to a plain open of the existing file.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      created_ = true;
    } else if (errno == EEXIST) {
      fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    }
    // Reached both when the exclusive create failed for a reason other than EEXIST and when the
    // reopen failed.
    if (fd_ < 0) throwFileError("abrir", file, errno);
    // Blocks until other holders release the lock, retrying after signals; errno is saved before
    // close because close may overwrite it.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int error = errno;
        ::close(fd_);
        throwFileError("bloquear", file, error);
      }
    }
  }
  ~LockedLogFile() {
    // After close() has run, fd_ is -1 and nothing is closed twice.
    if (fd_ >= 0) ::close(fd_);  // also releases the lock
  }
  LockedLogFile(const LockedLogFile&) = delete;
  LockedLogFile& operator=(const LockedLogFile&) = delete;

  // True when this call made the file and nobody has written to it since.
  bool isNew() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throwFileError("ler", file_, errno);
    return created_ && info.st_size == 0;
  }

  // pread from offset 0 reads the whole file without moving the descriptor's offset, retrying
  // after signals and stopping at end of file.
  std::string readAll() {
    std::string bytes;
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        throwFileError("ler", file_, errno);
      }
      if (n == 0) return bytes;
      bytes.append(buffer, static_cast<size_t>(n));
      offset += n;
    }
  }

  // Used when QueryLog.txt reaches its limit; append then seeks to the new end, offset 0.
  void truncate() {
    if (::ftruncate(fd_, 0) != 0) throwFileError("gravar", file_, errno);
  }

  void append(std::string_view bytes) {
    // The file has no O_APPEND, so each append seeks to the end under the lock; the loop finishes
    // partial writes.
    if (::lseek(fd_, 0, SEEK_END) < 0) throwFileError("gravar", file_, errno);
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throwFileError("gravar", file_, errno);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void close() {
    // fd_ is cleared before closing so the destructor never closes again, even when this close
    // fails and throws.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throwFileError("gravar", file_, errno);
  }

 private:
  fs::path file_;
  int fd_ = -1;
  bool created_ = false;
};

// Lines as the Windows programs count them: CR LF, LF and CR each end a line,
// and a final break adds no empty line.
size_t countLines(std::string_view text) {
  size_t lines = 0;
  size_t i = 0;
  bool pending = false;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      ++lines;
      pending = false;
    } else {
      pending = true;
    }
  }
  return lines + (pending ? 1 : 0);
}

bool endsWithBreak(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// Any line break of a caller's text becomes CR LF, as in the rest of the file.
std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

bool isWordChar(char c) {
  // The unsigned cast keeps isalnum defined for bytes above 0x7F, which count as word characters
  // so UTF-8 letters do not split a word.
  const auto b = static_cast<unsigned char>(c);
  return std::isalnum(b) || c == '_' || c == '$' || b >= 0x80;
}

// End (one past the closing quote) of the quoted text that starts at `start`;
// a doubled quote inside stays part of it. Unclosed runs to the end.
size_t endOfQuoted(std::string_view sql, size_t start) {
  const char quote = sql[start];
  size_t pos = start + 1;
  while (pos < sql.size()) {
    if (sql[pos] != quote) {
      ++pos;
      continue;
    }
    if (pos + 1 < sql.size() && sql[pos + 1] == quote) {
      pos += 2;
      continue;
    }
    return pos + 1;
  }
  return sql.size();
}

size_t endOfComment(std::string_view sql, size_t start) {
  if (sql[start] == '-') {
    const size_t end = sql.find('\n', start);
    return end == std::string_view::npos ? sql.size() : end;
  }
  const size_t end = sql.find("*/", start + 2);
  return end == std::string_view::npos ? sql.size() : end + 2;
}

struct Translation {
  std::string_view english;
  std::string_view portuguese;
};

// Rows are applied in this order to the text as already translated by earlier rows.
constexpr Translation kTranslations[] = {
    {"Exception", "Exceção"},
    {"Socket Error", "Erro de soquete"},
    {"Connection timed out", "Tempo limite para conexão esgotado"},
    {"Connection time out", "Tempo limite da conexão esgotado"},
    {"Host not found", "Host não encontrado"},
    {"No route to host", "Sem rota para o host"},
    {"A Port is required", "É necessário informar a porta no proxy"},
};

}  // namespace

std::string_view nomeCamada(TTipoCamada camada) {
  switch (camada) {
    case TTipoCamada::tcAplicacao: return "Aplicação";
    case TTipoCamada::tcServidor: return "Servidor";
    // tcDesconhecido, like any value outside the enum, falls to "Desconhecido".
    case TTipoCamada::tcDesconhecido: break;
  }
  return "Desconhecido";
}

std::string_view nomeEvento(TTipoEventoServidor evento) {
  // Every value other than tepConexao is named "Desconexão".
  return evento == TTipoEventoServidor::tepConexao ? "Conexão" : "Desconexão";
}

QueryLog::QueryLog(fs::path queryLogFile, fs::path folder, const Clock& clock)
    : queryLogFile_(std::move(queryLogFile)), folder_(std::move(folder)), clock_(clock) {}

bool QueryLog::logAtivo() const {
  // The error_code form makes an unreadable folder read as "off" instead of throwing.
  std::error_code ec;
  return fs::exists(folder_ / kSwitchFile, ec);
}

fs::path QueryLog::conexaoLogFile() const { return folder_ / kConexaoLogName; }

bool QueryLog::SalvaLogCommandText(std::string_view className, std::optional<std::string_view> ownerClassName,
                                   std::string_view commandText, std::string_view errorText,
                                   TTipoCamada camada) noexcept {
  // A command that is blank or whitespace counts as logged without touching the file.
  if (trim(commandText).empty()) return true;
  try {
    appendCommandBlock(className, ownerClassName, commandText, errorText, camada);
    return true;
  } catch (...) {
    return false;
  }
}

void QueryLog::appendCommandBlock(std::string_view className, std::optional<std::string_view> ownerClassName,
                                  std::string_view commandText, std::string_view errorText,
                                  TTipoCamada camada) {
  // The block is built and converted to Windows-1252 before any lock is taken, so the locked
  // section only does file I/O.
  const std::string frame(kFrameWidth, '-');
  std::string block;
  const auto line = [&block](std::string_view a, std::string_view b = {}) {
    block.append(a).append(b).append(kCrLf);
  };
  line(frame);
  line("Data...: ", br::formatDate(clock_.now()));
  line("Hora...: ", br::formatTime(clock_.now()));
  line("Local..: ", nomeCamada(camada));
  line("Classe.: ", "'" + std::string(className) + "'");
  if (ownerClassName)
    line("Owner..:", *ownerClassName);
  else
    line("Owner..: Não disponível");
  // Passwords are masked on the raw text before quoting, then every line break becomes CR LF.
  line("Comando: ", withCrLf(quotedSql(maskPasswords(commandText))));
  line("Erro...: ", withCrLf(quotedSql(maskPasswords(errorText))));
  line(frame);
  const std::string bytes = toWin1252(block);

  // The mutex orders threads of this process; the flock taken next orders the other processes
  // writing the same file.
  std::lock_guard lock(queryLogMutex_);
  LockedLogFile file(queryLogFile_);
  std::string prefix;
  // A file this call just created gets the block without a leading blank line.
  if (!file.isNew()) {
    const std::string existing = file.readAll();
    // The block is preceded by an empty line, and a file that would then
    // reach the limit starts again with the block alone.
    if (countLines(existing) + 1 >= kMaxLines) {
      file.truncate();
    } else {
      // An unterminated last line is ended first, so the following CR LF really is an empty line.
      if (!existing.empty() && !endsWithBreak(existing)) prefix += kCrLf;
      prefix += kCrLf;
    }
  }
  file.append(prefix + bytes);
  // Closing explicitly turns a close failure into an exception, which SalvaLogCommandText answers
  // as false.
  file.close();
}

void QueryLog::LogConexaoServidorServico(std::string_view text, TTipoEventoServidor evento) {
  std::lock_guard lock(connectionMutex_);
  // The switch file is checked while holding the mutex, for every event.
  if (!logAtivo()) return;
  const std::string line = br::formatDateTime(clock_.now()) +
                           " - Evento: " + std::string(nomeEvento(evento)) + " - " + std::string(text);
  LockedLogFile file(conexaoLogFile());
  std::string bytes;
  if (!file.isNew()) {
    const std::string existing = file.readAll();
    // Entries are only separated from an unterminated last line; no blank line goes between them.
    if (!existing.empty() && !endsWithBreak(existing)) bytes += kCrLf;
  }
  // Breaks inside the caller's text become CR LF before conversion; the entry then ends with one
  // more CR LF.
  bytes += toWin1252(withCrLf(line));
  bytes += kCrLf;
  file.append(bytes);
  file.close();
}

// Quoted strings and comments are copied whole, so a PASSWORD inside them is never masked.
// Example: "ALTER USER x PASSWORD  'a''b'" becomes "ALTER USER x PASSWORD  '***'", keeping the
// whitespace; a double-quoted value after PASSWORD is left as is.
std::string maskPasswords(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    size_t end = i + 1;
    if (c == '\'' || c == '"') {
      end = endOfQuoted(sql, i);
    } else if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
      end = endOfComment(sql, i);
    } else if (isWordChar(c)) {
      while (end < sql.size() && isWordChar(sql[end])) ++end;
      // The whole word must match in any letter case, so "PASSWORDS" or "MYPASSWORD" is not
      // masked.
      if (equalsIgnoreCase(sql.substr(i, end - i), "PASSWORD")) {
        size_t literal = end;
        while (literal < sql.size() && static_cast<unsigned char>(sql[literal]) <= ' ') ++literal;
        if (literal < sql.size() && sql[literal] == '\'') {
          out.append(sql.substr(i, literal - i));
          out.append("'***'");
          i = endOfQuoted(sql, literal);
          continue;
        }
      }
    }
    // Anything that is not a quote, comment or word is copied one character at a time.
    out.append(sql.substr(i, end - i));
    i = end;
  }
  return out;
}

// A row applies when its English text appears as written, all lower-case or all upper-case; each
// of those three forms is replaced by the Portuguese text in the same case, and other mixed-case
// forms are left alone.
std::string TraduzErro(std::string_view message) {
  std::string text(message);
  for (const Translation& row : kTranslations) {
    const std::string upper = upperLatin(row.english);
    const std::string lower = lowerLatin(row.english);
    const bool present = text.find(row.english) != std::string::npos ||
                         text.find(lower) != std::string::npos || text.find(upper) != std::string::npos;
    if (!present) continue;
    text = replaceAll(text, row.english, row.portuguese);
    text = replaceAll(text, upper, upperLatin(row.portuguese));
    text = replaceAll(text, lower, lowerLatin(row.portuguese));
  }
  return text;
}

// Example: 0x1234ABCD gives "1234ABCD"; on 64-bit builds the high half is dropped. The buffer
// holds the 8 digits plus the terminator.
std::string GetAddressOf(const void* address) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address) & 0xFFFFFFFFu));
  return digits;
}

}  // namespace zyn
