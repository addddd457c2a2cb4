/*
 * Reads and writes the settings of ServidorZYN.ini as typed values and edits the HOST line of the
 * client connection file. Every read loads the INI file afresh through internalCreateMemIniFile,
 * with retries paced by the shared Sleeper, parses the text with the kind's rule in parseTexto and
 * otherwise keeps the default converted by converterParametro. The string entries for the keys of
 * settings::kDatabase and settings::kIpDns are cached under cacheMutex_ once non-empty, and the
 * constructor fills them first. textoParametro gives every value its text in the Brazilian style,
 * and converterParametro moves a value between kinds through that text or through a number.
 */
#include "common/config/server_config.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/bounded_read.h"
#include "common/files/file_stream.h"
#include "common/files/file_system.h"
#include "common/text/br_format.h"
#include "common/text/text.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

// The Windows programs' date-time numbers run from 01/01/0001 to 31/12/9999.
constexpr double kMinOleDate = -693593.0;
constexpr double kMaxOleDate = 2958466.0;

// Decimal, or the 32 bits after "0x"/"0X" (so 0xFFFFFFFF is -1), as the
// Windows INI reader takes integers.
std::optional<int32_t> parseInteger(std::string_view text) {
  // A hex value needs a digit after the prefix; "0x" alone falls to the decimal reader, which
  // stops at the 'x' and refuses it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t value = 0;
    // from_chars into an unsigned type refuses a sign, and more than 8 significant hex digits
    // overflow and are refused.
    const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The conversion keeps the 32 bits, so 0x80000000 becomes -2147483648.
    return static_cast<int32_t>(value);
  }
  // from_chars does not take a leading '+', so it is dropped here; "+-5" is refused instead of
  // being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One or two digits.
std::optional<int> parseField(std::string_view text) {
  // Fields longer than two characters, such as "007", are refused.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "h:nn" or "h:nn:ss", on the date-time numbers' day zero.
std::optional<LocalDateTime> parseTime(std::string_view text) {
  const std::vector<std::string> parts = splitAll(text, ':');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const auto hour = parseField(parts[0]);
  const auto minute = parseField(parts[1]);
  const auto second = parts.size() == 3 ? parseField(parts[2]) : std::optional<int>(0);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  // The date is 30/12/1899, the date-time numbers' day zero, so "8:30" becomes that day at
  // 08:30:00.
  return makeDateTime(1899, 12, 30, *hour, *minute, *second);
}

// A number with the decimal comma and no thousands dot, as the Windows
// programs' float reader takes it in the Brazilian format.
std::optional<double> parseFloat(std::string_view text) {
  // Any '.' is refused, so "1.234,5" fails while "1234,5" gives 1234.5.
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  const std::optional<double> value = br::parseNumber(text);
  // Infinities and NaN are refused as well.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The kind's rule for a text: the file's values and text defaults both go through it.
std::optional<ValorParametro> parseTexto(std::string_view text, TTipoParametro kind) {
  switch (kind) {
    case TTipoParametro::tpBoolean:
      // Any non-zero integer is true, "2" and "-1" included; "True" is no integer, so it is
      // refused and the default stays.
      if (const auto value = parseInteger(text)) return ValorParametro(*value != 0);
      return std::nullopt;
    case TTipoParametro::tpInteger:
      if (const auto value = parseInteger(text)) return ValorParametro(*value);
      return std::nullopt;
    case TTipoParametro::tpString: return ValorParametro(std::string(text));
    case TTipoParametro::tpDate:
      if (text.size() != 10) return std::nullopt;  // a date alone, without a time
      if (const auto value = br::parseDate(text)) return ValorParametro(*value);
      return std::nullopt;
    case TTipoParametro::tpTime:
      if (const auto value = parseTime(text)) return ValorParametro(*value);
      return std::nullopt;
    case TTipoParametro::tpDateTime:
      // The date reader is tried before the time reader, so "12:30" ends up on day zero.
      if (const auto value = br::parseDate(text)) return ValorParametro(*value);
      if (const auto value = parseTime(text)) return ValorParametro(*value);
      return std::nullopt;
    case TTipoParametro::tbDouble:
      if (const auto value = parseFloat(text)) return ValorParametro(*value);
      return std::nullopt;
  }
  return std::nullopt;
}

// The numbers are the positions converterParametro compares with index(): by this mapping, bool,
// int32_t, string, LocalDateTime and double; the three date kinds share one position.
size_t alternativeOf(TTipoParametro kind) {
  switch (kind) {
    case TTipoParametro::tpBoolean: return 0;
    case TTipoParametro::tpInteger: return 1;
    case TTipoParametro::tpString: return 2;
    case TTipoParametro::tpDate:
    case TTipoParametro::tpTime:
    case TTipoParametro::tpDateTime: return 3;
    case TTipoParametro::tbDouble: return 4;
  }
  // A value outside the enumerators maps to the string position.
  return 2;
}

double asNumber(const ValorParametro& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
  if (const auto* i = std::get_if<int32_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return *d;
  // The remaining alternative is the date-time, given as its date-time number.
  return toOleDate(std::get<LocalDateTime>(value));
}

[[noreturn]] void cannotConvert(const ValorParametro& value) {
  throw EConvertError("O valor \"" + textoParametro(value) +
                      "\" não pode ser convertido para o tipo do parâmetro");
}

}  // namespace

std::string textoParametro(const ValorParametro& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const auto* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* d = std::get_if<double>(&value)) {
    char buffer[64];
    // %.15G gives at most 15 significant digits without trailing zeros, and the point then becomes
    // a comma, so 2.5 shows as "2,5".
    std::snprintf(buffer, sizeof buffer, "%.15G", *d);
    return replaceAll(buffer, ".", ",");
  }
  // As the Windows programs show a date-time: the date alone at midnight, the
  // time alone on day zero.
  const LocalDateTime moment = std::get<LocalDateTime>(value);
  // 30/12/1899 08:30 shows as the time alone, 05/03/2024 00:00 as the date alone, and 05/03/2024
  // 08:30 as both.
  const bool dayZero = dateOf(moment) == makeDateTime(1899, 12, 30);
  if (dayZero && moment != dateOf(moment)) return br::formatTime(moment);
  if (moment == dateOf(moment)) return br::formatDate(moment);
  return br::formatDateTime(moment);
}

ValorParametro converterParametro(const ValorParametro& value, TTipoParametro kind) {
  // A value already in the kind's alternative returns unchanged; since the date kinds share one
  // alternative, a date is never reshaped into a time.
  if (value.index() == alternativeOf(kind)) return value;
  if (kind == TTipoParametro::tpString) return textoParametro(value);
  // Text goes through the same rule as the file's values, so a default "1" for an integer gives 1
  // and "x" raises EConvertError.
  if (const auto* text = std::get_if<std::string>(&value)) {
    std::optional<ValorParametro> parsed = parseTexto(*text, kind);
    if (!parsed) cannotConvert(value);
    return std::move(*parsed);
  }
  const double number = asNumber(value);
  switch (kind) {
    case TTipoParametro::tpBoolean: return number != 0;
    case TTipoParametro::tpInteger: {
      // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4; NaN compares false, so it
      // fails the range check like an out-of-range number.
      const double whole = std::nearbyint(number);  // half to even, as the variants round
      if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max()))
        cannotConvert(value);
      return static_cast<int32_t>(whole);
    }
    case TTipoParametro::tbDouble: return number;
    default:
      // Date kinds take only numbers within the date-time range; a bool becomes day 0 or 1.
      if (!(number >= kMinOleDate && number < kMaxOleDate)) cannotConvert(value);
      return fromOleDate(number);
  }
}

ServerConfig::ServerConfig(const InstallationLayout& layout, Sleeper& sleeper)
    : configFile_(layout.configFile()), versionFile_(layout.modulesDir() / "nivra.ver"), sleeper_(sleeper) {
  // Empty is the cache's "not yet", not a default: a key the file lacks
  // leaves the entry to be filled by the first read that finds it.
  cache_.WP_DATABASE = readNow(settings::kDatabase, "");
  cache_.WP_IPDNS = readNow(settings::kIpDns, "");
}

IniFile ServerConfig::internalCreateMemIniFile(const fs::path& file) const {
  return IniFile::load(file, {.attempts = kAttempts, .interval = kInterval, .sleeper = &sleeper_});
}

ValorParametro ServerConfig::ReadParametro(const fs::path& file, TTipoParametro kind,
                                           std::string_view section, std::string_view key,
                                           const ValorParametro& defaultValue) const {
  // The file is loaded again on every call, so its edits are seen at once by every read that the
  // cache does not answer.
  const IniFile ini = internalCreateMemIniFile(file);
  // The default is converted before the file is looked at, so a default that its kind refuses
  // raises EConvertError even when the key is present.
  ValorParametro result = converterParametro(defaultValue, kind);
  if (const std::optional<std::string> text = ini.read(section, key)) {
    // A present value that the kind's rule refuses is ignored and the default stays, so "abc" for
    // an integer reads as the default.
    if (std::optional<ValorParametro> parsed = parseTexto(*text, kind)) result = std::move(*parsed);
  }
  if (section == "SERVER" && key == "IP_DNS") {
    std::string text = textoParametro(result);
    result = lowerAscii(text) == "localhost" ? std::string("127.0.0.1") : std::move(text);
  }
  return result;
}

std::string* ServerConfig::cachedEntry(TTipoParametro kind, std::string_view section, std::string_view key) {
  // Only string reads of those two keys in the database section are cached; any other kind,
  // section or key reads the file every time.
  if (kind != TTipoParametro::tpString || section != settings::kDatabase.section) return nullptr;
  if (key == settings::kDatabase.key) return &cache_.WP_DATABASE;
  if (key == settings::kIpDns.key) return &cache_.WP_IPDNS;
  return nullptr;
}

ValorParametro ServerConfig::ReadParametro(TTipoParametro kind, std::string_view section,
                                           std::string_view key, const ValorParametro& defaultValue) {
  std::string* entry = cachedEntry(kind, section, key);
  if (entry != nullptr) {
    const std::lock_guard lock(cacheMutex_);
    // Empty means not yet filled, so a key whose value in the file is empty is read from the file
    // on each call.
    if (!entry->empty()) return *entry;
  }
  // The file is read without the lock, so a slow load holding retries does not block other readers
  // of the cache.
  ValorParametro result = ReadParametro(configFile_, kind, section, key, defaultValue);
  if (entry != nullptr) {
    const std::lock_guard lock(cacheMutex_);
    // Another thread may have filled it meanwhile; the first answer stays.
    if (entry->empty()) *entry = std::get<std::string>(result);
  }
  return result;
}

template <typename T>
T ServerConfig::readAs(TTipoParametro kind, std::string_view section, std::string_view key,
                       const ValorParametro& defaultValue) {
  // The conversion brings IP_DNS, which ReadParametro returns as text, back to the requested kind,
  // so std::get gets the alternative it expects.
  return std::get<T>(converterParametro(ReadParametro(kind, section, key, defaultValue), kind));
}

bool ServerConfig::readBool(std::string_view section, std::string_view key, bool defaultValue) {
  return readAs<bool>(TTipoParametro::tpBoolean, section, key, defaultValue);
}

int32_t ServerConfig::readInteger(std::string_view section, std::string_view key, int32_t defaultValue) {
  return readAs<int32_t>(TTipoParametro::tpInteger, section, key, defaultValue);
}

std::string ServerConfig::readString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) {
  return readAs<std::string>(TTipoParametro::tpString, section, key, std::string(defaultValue));
}

bool ServerConfig::read(const BoolSetting& setting) {
  return readBool(setting.section, setting.key, setting.defaultValue);
}

int32_t ServerConfig::read(const IntSetting& setting, std::string* warning) {
  return applyBounds(setting, readInteger(setting.section, setting.key, setting.defaultValue), warning);
}

std::string ServerConfig::read(const TextSetting& setting) {
  return readString(setting.section, setting.key, setting.defaultValue);
}

std::string ServerConfig::read(const TextSetting& setting, std::string_view runtimeDefault) {
  return readString(setting.section, setting.key, runtimeDefault);
}

std::string ServerConfig::readNow(const TextSetting& setting) {
  return readNow(setting, setting.defaultValue);
}

std::string ServerConfig::readNow(const TextSetting& setting, std::string_view runtimeDefault) {
  // Goes straight to the file, around the cache, which is how the constructor fills the cache
  // entries.
  return std::get<std::string>(ReadParametro(configFile_, TTipoParametro::tpString, setting.section,
                                             setting.key, std::string(runtimeDefault)));
}

void ServerConfig::WriteParametro(std::string_view section, std::string_view key, int32_t value) {
  IniFile ini = internalCreateMemIniFile(configFile_);
  // Integers are written without first comparing with the stored value.
  ini.writeInteger(section, key, value);
  internalUpdateMemIniFile(ini);
}

void ServerConfig::WriteParametro(std::string_view section, std::string_view key, std::string_view value) {
  // The current value is read as text with an empty default, possibly from the cache; an equal
  // value skips the write, so writing empty text to a missing key writes nothing.
  const ValorParametro current = ReadParametro(TTipoParametro::tpString, section, key, std::string());
  if (std::get<std::string>(current) == value) return;
  IniFile ini = internalCreateMemIniFile(configFile_);
  ini.write(section, key, value);
  internalUpdateMemIniFile(ini);
}

std::string ServerConfig::getVersaoSistema() const {
  std::string value;
  try {
    value = internalCreateMemIniFile(caminhoIgnorandoCaixa(versionFile_))
                .readString("Version", "Version", kVersaoPadrao);
  } catch (const EInOutError&) {
    // As the Windows profile reader: a file it cannot read gives the default.
    value = std::string(kVersaoPadrao);
  }
  // An empty value says as little as a missing file.
  if (trim(value).empty()) value = std::string(kVersaoPadrao);
  // Only the first word is kept: "  2.1.0 beta" gives "2.1.0".
  const std::string_view text = trimLeft(value);
  return std::string(text.substr(0, text.find(' ')));
}

std::string readServerConfigurationHost(const fs::path& file) {
  std::vector<std::string> lines;
  // The file is read as ANSI text and within kLimiteArquivoPequeno.
  TStringListHelper::loadFromFile_Limitado(lines, file, TextEncoding::kAnsi, kLimiteArquivoPequeno);
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    // The first line whose part before '=' is HOST in any letter case wins, and its value is
    // returned as it stands; no such line gives empty text.
    if (equals != std::string::npos && equalsIgnoreCase(line.substr(0, equals), "HOST"))
      return line.substr(equals + 1);
  }
  return {};
}

void writeServerConfigurationHost(const fs::path& file, std::string_view host) {
  // A line break would add lines to the file, so the host is refused before anything is read.
  if (host.find_first_of("\r\n") != std::string_view::npos)
    throw Exception("O nome do servidor não pode conter quebra de linha");
  std::vector<std::string> lines;
  TStringListHelper::loadFromFile_Limitado(lines, file, TextEncoding::kAnsi, kLimiteArquivoPequeno);
  auto found = lines.end();
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    const size_t equals = it->find('=');
    if (equals != std::string::npos && equalsIgnoreCase(it->substr(0, equals), "HOST")) {
      found = it;
      break;
    }
  }
  const std::string entry = "HOST=" + std::string(host);
  // An empty host removes the HOST line instead of writing "HOST="; a missing line here, or an
  // unchanged one below, returns without saving.
  if (host.empty()) {
    if (found == lines.end()) return;
    lines.erase(found);
  } else if (found != lines.end()) {
    if (*found == entry) return;
    *found = entry;
  } else {
    // A file without a HOST line gets one at its end.
    lines.push_back(entry);
  }
  TStringsHelper::SaveToFile_Imediato(lines, file, TextEncoding::kAnsi);
}

}  // namespace zyn
