/*
 * Builds the machine description for incident reports from Linux files and process calls. describe
 * takes the system name from the first readable os-release file that yields one, the processor
 * model from the cpuinfo file, the host and user names from TWindowsFunctions_ZYN and the memory
 * from CurrentProcessMemory. A name that cannot be read becomes kDesconhecido, and a memory read
 * that throws becomes 0.
 */
#include "platform/system_facts.h"

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "common/text/text.h"
#include "platform/program_start.h"
#include "platform/windows_functions.h"

namespace fs = std::filesystem;

namespace zyn::platform {

namespace {

constexpr const char* kDesconhecido = "Desconhecido";

// A value of os-release: unquoted, or in single quotes, or in double quotes
// where a backslash keeps the next character.
std::string osReleaseValue(std::string_view raw) {
  raw = trim(raw);
  // Single-quoted values are kept verbatim, backslashes included; a value shorter than two
  // characters or not wholly quoted comes back trimmed, as it stands.
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
    return std::string(raw.substr(1, raw.size() - 2));
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
  std::string value;
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    // A backslash keeps the next character, so "a\"b" gives a"b; a backslash at the very end has
    // nothing to keep and stays.
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    value += inner[i];
  }
  return value;
}

std::optional<std::string> operatingSystem(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) continue;
    std::map<std::string, std::string, std::less<>> values;
    std::string line;
    while (std::getline(in, line)) {
      const size_t equals = line.find('=');
      if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
      // emplace keeps the first line of a repeated key.
      values.emplace(std::string(trim(std::string_view(line).substr(0, equals))),
                     osReleaseValue(std::string_view(line).substr(equals + 1)));
    }
    // A file with neither name sends the search on to the next file; NAME=Foo with VERSION="2 LTS"
    // gives "Foo 2 LTS".
    if (auto pretty = values.find("PRETTY_NAME"); pretty != values.end() && !pretty->second.empty())
      return pretty->second;
    if (auto name = values.find("NAME"); name != values.end() && !name->second.empty()) {
      const auto version = values.find("VERSION");
      return version == values.end() || version->second.empty() ? name->second
                                                                : name->second + " " + version->second;
    }
  }
  return std::nullopt;
}

std::optional<std::string> processor(const fs::path& cpuInfo) {
  std::ifstream in(cpuInfo);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Keys are trimmed, so "model name\t: X" matches; the first non-empty model wins.
    if (trim(std::string_view(line).substr(0, colon)) != "model name") continue;
    const std::string_view model = trim(std::string_view(line).substr(colon + 1));
    if (!model.empty()) return std::string(model);
  }
  return std::nullopt;
}

}  // namespace

LinuxSystemFacts::LinuxSystemFacts(std::vector<fs::path> osReleaseFiles, fs::path cpuInfoFile)
    : osReleaseFiles_(std::move(osReleaseFiles)), cpuInfoFile_(std::move(cpuInfoFile)) {}

SystemDescription LinuxSystemFacts::describe() const {
  SystemDescription description;
  description.sistemaOperacional = operatingSystem(osReleaseFiles_).value_or(kDesconhecido);
  description.processador = processor(cpuInfoFile_).value_or(kDesconhecido);
  description.nomeMicro = TWindowsFunctions_ZYN::getPCname();
  description.usuarioWindows = TWindowsFunctions_ZYN::getWinUser();
  try {
    description.memoriaUtilizada = CurrentProcessMemory();
  } catch (...) {
    description.memoriaUtilizada = 0;
  }
  return description;
}

}  // namespace zyn::platform
