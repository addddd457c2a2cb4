#pragma once
// The server's settings file ServidorZYN.ini, read and written only through
// this layer, and the two small files of the modules folder that the server
// touches: nivra.ver (the modules' version) and ServerConfiguration.con (the
// clients' connection file). The settings file is shared with the suite's
// Windows programs, so values keep their conventions: Boolean "1"/"0",
// integers in decimal or after "0x" in hexadecimal, dates as dd/mm/yyyy and
// numbers with a decimal comma; a value that does not parse reads as the
// default.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "common/config/settings.h"
#include "common/files/ini_file.h"
#include "common/text/datetime.h"

namespace zyn {

class InstallationLayout;

// The kind of a read, in the order the Windows programs number them.
enum class TTipoParametro { tpBoolean, tpInteger, tpString, tpDate, tpTime, tpDateTime, tbDouble };

// A setting's value: what a read answers and what its caller gives as the
// default. Dates and times are date-times (a time alone lies on 30/12/1899).
using ValorParametro = std::variant<bool, int32_t, std::string, LocalDateTime, double>;

// The value in the alternative of the kind: text is parsed by the kind's rule,
// numbers and date-times convert through the date-time number, anything
// becomes text ("True"/"False", dd/mm/yyyy hh:nn:ss, a decimal comma).
// Raises EConvertError when the text does not parse or the number does not fit.
ValorParametro converterParametro(const ValorParametro& value, TTipoParametro kind);
std::string textoParametro(const ValorParametro& value);

// ServidorZYN.ini and the cache of the two settings that locate the database.
// The start-up makes one, before any thread runs, and hands it to everything
// that needs a setting; nobody else keeps an object of the file.
class ServerConfig {
 public:
  // A load or save that another program's hold makes fail is tried this many
  // times, kInterval apart (about ten seconds in all), before the error
  // reaches the caller.
  static constexpr int kAttempts = 20;
  static constexpr std::chrono::milliseconds kInterval{500};
  static constexpr std::string_view kVersaoPadrao = "1.17.1.0 01/01/2017";

  // Fills the cache from [SERVER] DATABASE and [SERVER] IP_DNS (read as text,
  // empty default). Raises EInOutError when the file exists but cannot be read.
  ServerConfig(const InstallationLayout& layout, Sleeper& sleeper);
  ServerConfig(const ServerConfig&) = delete;
  ServerConfig& operator=(const ServerConfig&) = delete;

  const std::filesystem::path& sARQUIVO_INI() const { return configFile_; }

  // Loads an INI file waiting out another program's hold; a missing file is an
  // empty object. The object keeps the same policy for its save, so
  // internalUpdateMemIniFile waits the same way.
  IniFile internalCreateMemIniFile(const std::filesystem::path& file) const;
  void internalUpdateMemIniFile(const IniFile& ini) const { ini.save(); }

  // Reads one key of any INI file with the rule of its kind, without the cache.
  // A missing file or key answers the default converted to the kind. When the
  // section is exactly "SERVER" and the key exactly "IP_DNS" the answer is
  // text, and "localhost" in any letter case becomes "127.0.0.1".
  ValorParametro ReadParametro(const std::filesystem::path& file, TTipoParametro kind,
                               std::string_view section, std::string_view key,
                               const ValorParametro& defaultValue) const;
  // Reads ServidorZYN.ini. Text reads of exactly [SERVER] DATABASE and
  // [SERVER] IP_DNS answer from the cache while it holds a value, and the
  // first answer that is not empty fills it for the rest of the process (the
  // default when the file lacks the key); writes never change it.
  ValorParametro ReadParametro(TTipoParametro kind, std::string_view section, std::string_view key,
                               const ValorParametro& defaultValue);

  // The reads under the table's: the server's code reads a setting through
  // read(entry) below, so its key and default stay those of settings.h.
  bool readBool(std::string_view section, std::string_view key, bool defaultValue);
  int32_t readInteger(std::string_view section, std::string_view key, int32_t defaultValue);
  std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue);

  // A setting of the table (settings.h), by the rule of its type and then
  // within its bounds. An integer that its bounds put back to the default is
  // described in *warning when given.
  bool read(const BoolSetting& setting);
  int32_t read(const IntSetting& setting, std::string* warning = nullptr);
  std::string read(const TextSetting& setting);
  // An entry whose default the caller makes at run time.
  std::string read(const TextSetting& setting, std::string_view runtimeDefault);
  // The file as it is now, past the cache of [SERVER] DATABASE and IP_DNS:
  // a setting changed meanwhile counts at once.
  std::string readNow(const TextSetting& setting);
  std::string readNow(const TextSetting& setting, std::string_view runtimeDefault);

  // Writes the key and saves the file at once, even when the value is there already.
  void WriteParametro(std::string_view section, std::string_view key, int32_t value);
  // Writes and saves only when the value read now (through the cache and the
  // "localhost" rule) differs.
  void WriteParametro(std::string_view section, std::string_view key, std::string_view value);

  // The modules' version: the first word of [Version] Version of nivra.ver;
  // that of kVersaoPadrao when the file cannot be read or the value is empty.
  std::string getVersaoSistema() const;

 private:
  struct Cache {
    std::string WP_DATABASE;
    std::string WP_IPDNS;
  };
  std::string* cachedEntry(TTipoParametro kind, std::string_view section, std::string_view key);
  // ReadParametro, then the answer in the alternative of the kind.
  template <typename T>
  T readAs(TTipoParametro kind, std::string_view section, std::string_view key,
           const ValorParametro& defaultValue);

  std::filesystem::path configFile_;
  std::filesystem::path versionFile_;
  Sleeper& sleeper_;
  // Readers run on many threads; the entries change only while empty.
  std::mutex cacheMutex_;
  Cache cache_;
};

// The HOST value of ServerConfiguration.con (the first line whose name before
// "=" is HOST in any letter case); empty when the line is missing. The file is
// Windows-1252, in the modules share: read without following a link at its
// name, within kLimiteArquivoPequeno (common/files/bounded_read.h; past it
// removed, EArquivoGrandeDemais). Raises EFOpenError when the file is absent.
std::string readServerConfigurationHost(const std::filesystem::path& file);
// Sets that line to "HOST=" + host, in place, or appended when missing; an
// empty host removes it. Every other line keeps its text. The file is read
// as above and replaced at once through a temporary file. A host holding a
// line break is refused (zyn::Exception).
void writeServerConfigurationHost(const std::filesystem::path& file, std::string_view host);

}  // namespace zyn
