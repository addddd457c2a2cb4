/*
 * Tests the settings table and how entries are read. allSettings() yields variants that point at
 * integer, text, boolean or family settings, and nameOfEntry turns each into a section and key.
 * Table tests check uniqueness, bounds, the help text and the README against that list. The
 * SettingsReadTest fixture writes an INI into a temporary layout and builds a ServerConfig over
 * it, then checks clamping, defaults, warnings and the difference between cached and fresh reads.
 */
#include "common/config/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "common/files/ini_file.h"
#include "common/text/datetime.h"
#include "common/text/text.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::readFile;
using zyn::test::TempDir;

struct EntryName {
  std::string section;
  std::string key;
};

// An IntFamily has no single key, so its pattern stands in the key's place in the names used for
// checks and help.
EntryName nameOfEntry(const SettingEntry& entry) {
  return std::visit(
      [](const auto* setting) -> EntryName {
        using T = std::remove_cvref_t<decltype(*setting)>;
        if constexpr (std::is_same_v<T, IntFamily>)
          return {std::string(setting->section), std::string(setting->pattern)};
        else
          return {std::string(setting->section), std::string(setting->key)};
      },
      entry);
}

// The INI lookups ignore letter case, so two keys that differ only in case
// would read one value.
TEST(SettingsTable, EveryKeyIsUniqueInItsSectionAndEveryDefaultLiesWithinItsBounds) {
  std::set<std::pair<std::string, std::string>> seen;
  for (const SettingEntry& entry : allSettings()) {
    const EntryName name = nameOfEntry(entry);
    SCOPED_TRACE("[" + name.section + "] " + name.key);
    EXPECT_FALSE(name.section.empty());
    EXPECT_FALSE(name.key.empty());
    // The second member of emplace's result is false when the upper-cased pair was already
    // present: "Port" and "PORT" in one section would fail here.
    EXPECT_TRUE(seen.emplace(upperAscii(name.section), upperAscii(name.key)).second) << "key listed twice";
    // Only integer settings with bounds have limits to check; families and unbounded integers are
    // skipped.
    if (const auto* const* integer = std::get_if<const IntSetting*>(&entry); integer && (*integer)->bounds) {
      const IntSetting& setting = **integer;
      EXPECT_LE(setting.bounds->min, setting.bounds->max);
      EXPECT_GE(setting.defaultValue, setting.bounds->min);
      EXPECT_LE(setting.defaultValue, setting.bounds->max);
      // Bounds applied to the default must leave it unchanged, or a missing key would read back
      // differently from the table.
      EXPECT_EQ(applyBounds(setting, setting.defaultValue), setting.defaultValue);
    }
  }
  // A lower limit keeps an empty or cut-short table from passing the loop vacuously.
  EXPECT_GT(seen.size(), 100u);
}

TEST(SettingsTable, HelpListsEveryEntryWithItsDefault) {
  const std::string help = describeSettings();
  for (const SettingEntry& entry : allSettings()) {
    const EntryName name = nameOfEntry(entry);
    // Two spaces separate the columns of name, type, default and bounds, as in "[SERVER] PORT
    // inteiro  211".
    EXPECT_NE(help.find("[" + name.section + "] " + name.key + "  "), std::string::npos) << name.key;
  }
  EXPECT_NE(help.find("[SERVER] PORT  inteiro  211"), std::string::npos) << help;
  // "1 a ..." is the form of a lower bound with no upper one.
  EXPECT_NE(help.find("[SERVER] INTERVALO_EXCLUSAO_EMPRESAS  inteiro  300  1 a ..."), std::string::npos)
      << help;
  EXPECT_NE(help.find("[PATHS] SECRETS  texto  \"ServidorZYN.secrets\""), std::string::npos) << help;
  // A default computed at run time is shown by its placeholder instead of a value.
  EXPECT_NE(help.find("[PATHS] BDCLI  texto  <pasta base>/bdcli"), std::string::npos) << help;
}

// Every setting README names in its configuration text is one the server reads.
TEST(SettingsTable, ReadmeNamesOnlySettingsOfTheTable) {
  std::set<std::string> sections;
  std::set<std::pair<std::string, std::string>> keys;
  for (const SettingEntry& entry : allSettings()) {
    const EntryName name = nameOfEntry(entry);
    sections.insert(name.section);
    keys.emplace(name.section, name.key);
  }
  const std::string readme = readFile(ZYN_README);
  // The pattern matches a bracketed section, one space, and a key that starts with an upper-case
  // letter.
  const std::regex mention(R"(\[([A-Za-z_]+)\] ([A-Z][A-Za-z_]*))");
  int named = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), mention); it != std::sregex_iterator();
       ++it) {
    const std::string section = (*it)[1];
    const std::string key = (*it)[2];
    if (!sections.contains(section)) continue;  // another file's section, such as [BridgeZYN]
    ++named;
    EXPECT_TRUE(keys.contains({section, key})) << "README names [" << section << "] " << key;
  }
  // This guards against a pattern that matches nothing, which would let the loop pass vacuously.
  EXPECT_GT(named, 10);
}

class SettingsReadTest : public ::testing::Test {
 protected:
  // Each call rewrites the INI and replaces the ServerConfig, so a reference from an earlier call
  // must not be used after the next call.
  ServerConfig& config(std::string_view ini) {
    dir_.write("servidor/ServidorZYN.ini", ini);
    config_ = std::make_unique<ServerConfig>(layout_, sleeper_);
    return *config_;
  }

  TempDir dir_;
  InstallationLayout layout_{dir_ / "servidor"};
  FakeSleeper sleeper_;
  std::unique_ptr<ServerConfig> config_;
};

// The three bounds modes are these: atLeast clamps into range; kDefault discards an out-of-range
// value for the default and gives a warning; nullopt keeps any number.
constexpr IntSetting kAjustado{"T", "AJUSTADO", 5, settings::atLeast(1), ""};
constexpr IntSetting kPadraoForaDaFaixa{"T", "FAIXA", 10, IntBounds{1, 100, OutOfBounds::kDefault}, ""};
constexpr IntSetting kSemLimites{"T", "LIVRE", 7, std::nullopt, ""};

TEST_F(SettingsReadTest, IntegersKeepTheirBoundsByClampingOrByTheDefault) {
  struct Case {
    const IntSetting* setting;
    const char* value;  // nullptr: the key is missing
    int32_t expected;
    const char* warning;
  };
  // A clamped value gives no warning ("-40" reads 1). Text that is not a number, such as "abc",
  // reads the default, also without a warning. Only kDefault bounds produce the warning text.
  const Case cases[] = {
      {&kAjustado, nullptr, 5, ""},
      {&kAjustado, "0", 1, ""},
      {&kAjustado, "-40", 1, ""},
      {&kAjustado, "2147483647", 2147483647, ""},
      {&kAjustado, "abc", 5, ""},
      {&kPadraoForaDaFaixa, "100", 100, ""},
      {&kPadraoForaDaFaixa, "101", 10, "[T] FAIXA=101 fora de 1 a 100; vale o padrão 10."},
      {&kPadraoForaDaFaixa, "0", 10, "[T] FAIXA=0 fora de 1 a 100; vale o padrão 10."},
      {&kSemLimites, "-3", -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting->key) + "=" + (c.value ? c.value : "(missing)"));
    // A missing key is tested with an empty file, not with an empty value.
    const std::string ini = c.value ? "[T]\r\n" + std::string(c.setting->key) + "=" + c.value + "\r\n" : "";
    std::string warning;
    EXPECT_EQ(config(ini).read(*c.setting, &warning), c.expected);
    EXPECT_EQ(warning, c.warning);
    // A settings file read before the server's configuration exists keeps the same bounds.
    EXPECT_EQ(readSetting(IniFile::load(layout_.configFile()), *c.setting), c.expected);
  }
}

TEST_F(SettingsReadTest, TextsBooleansAndFamiliesReadTheirEntry) {
  constexpr TextSetting kTexto{"T", "TEXTO", "padrão", ""};
  // The fifth field gives a placeholder; an absent entry then reads the value passed as the second
  // argument to read, or the stored empty default when none is passed.
  constexpr TextSetting kCalculado{"T", "CALCULADO", "", "", "<pasta>"};
  constexpr BoolSetting kLigado{"T", "LIGADO", true, ""};
  constexpr IntFamily kPorNome{"T", "<nome>", -1, ""};
  ServerConfig& lido = config("[T]\r\nTEXTO=valor\r\nLIGADO=0\r\nTAREFA1=3\r\n");
  EXPECT_EQ(lido.read(kTexto), "valor");
  EXPECT_EQ(lido.read(kCalculado), "");
  EXPECT_EQ(lido.read(kCalculado, "/base/pasta"), "/base/pasta");
  EXPECT_FALSE(lido.read(kLigado));
  // A family member reads the key named by member(); a member missing from the file reads the
  // family's default of -1.
  EXPECT_EQ(lido.read(kPorNome.member("TAREFA1")), 3);
  EXPECT_EQ(lido.read(kPorNome.member("TAREFA2")), -1);

  ServerConfig& vazio = config("");
  EXPECT_EQ(vazio.read(kTexto), "padrão");
  EXPECT_TRUE(vazio.read(kLigado));
}

// [SERVER] DATABASE is cached by the first answer that is not empty;
// readNow answers the file as it is now.
TEST_F(SettingsReadTest, ReadNowPassesTheCacheOfTheDatabaseLocation) {
  ServerConfig& lido = config("[SERVER]\r\nDATABASE=/dados/A.FDB\r\nIP_DNS=localhost\r\n");
  // The file is rewritten after the config was built, so read and readNow can be compared against
  // one changed file.
  dir_.write("servidor/ServidorZYN.ini", "[SERVER]\r\nDATABASE=/dados/B.FDB\r\nIP_DNS=10.0.0.7\r\n");
  EXPECT_EQ(lido.read(settings::kDatabase), "/dados/A.FDB");
  EXPECT_EQ(lido.readNow(settings::kDatabase), "/dados/B.FDB");
  EXPECT_EQ(lido.read(settings::kIpDns), "127.0.0.1");
  EXPECT_EQ(lido.readNow(settings::kIpDns), "10.0.0.7");
  // Without the key, the table's default.
  dir_.write("servidor/ServidorZYN.ini", "");
  EXPECT_EQ(lido.readNow(settings::kIpDns), "127.0.0.1");
}

}  // namespace
}  // namespace zyn
