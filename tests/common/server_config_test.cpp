/*
 * Tests ServerConfig against an installation in a temporary folder, with a sleeper that records
 * waits instead of sleeping. The cases cover the localhost rule under SERVER/IP_DNS, a per-key
 * cache fixed by its first non-empty answer, writes that skip unchanged text but always save
 * integers, value conversion by kind, retries while a file cannot be opened, the version read from
 * nivra.ver with its size bound, and the HOST line of ServerConfiguration.con. The cache is filled
 * when the config is built, so tests write the ini before calling config().
 */
#include "common/config/server_config.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/bounded_read.h"
#include "common/files/ini_file.h"
#include "common/text/text.h"
#include "support/descriptor_hog.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using zyn::test::readFile;
using zyn::test::TempDir;

// A changed inode shows the file was replaced by a new one rather than left alone.
ino_t inodeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_ino;
}

// An installation in a temporary folder: <root>/servidor and <root>/modulos.
class ServerConfigTest : public ::testing::Test {
 protected:
  fs::path writeIni(std::string_view bytes) { return dir_.write("servidor/ServidorZYN.ini", bytes); }
  // Built lazily on first use so a test can write its ini first; later calls in the same test
  // reuse the instance.
  ServerConfig& config() {
    if (!config_) config_ = std::make_unique<ServerConfig>(layout_, sleeper_);
    return *config_;
  }

  TempDir dir_;
  InstallationLayout layout_{dir_ / "servidor"};
  FakeSleeper sleeper_;
  std::unique_ptr<ServerConfig> config_;
};

TEST_F(ServerConfigTest, LocalhostReadsAsLoopbackOnlyUnderServerIpDns) {
  const fs::path other = dir_.write("outro.ini",
                                    "[SERVER]\r\nIP_DNS=LocalHost\r\nHOST=LocalHost\r\n"
                                    "[CLIENTE]\r\nIP_DNS=LOCALHOST\r\n"
                                    "[ALT]\r\nX=1\r\n");
  const fs::path remote = dir_.write("remoto.ini", "[SERVER]\r\nIP_DNS=Servidor01\r\n");
  struct Case {
    fs::path file;
    TTipoParametro kind;
    const char* section;
    const char* key;
    ValorParametro expected;
  };
  // Only SERVER/IP_DNS spelled in upper case with a localhost value in any case becomes the
  // loopback address; HOST, another section, lower-case names and other values come back as
  // written.
  const Case cases[] = {
      {other, TTipoParametro::tpString, "SERVER", "IP_DNS", std::string("127.0.0.1")},
      {other, TTipoParametro::tpString, "SERVER", "HOST", std::string("LocalHost")},
      {other, TTipoParametro::tpString, "CLIENTE", "IP_DNS", std::string("LOCALHOST")},
      // The rule looks at the names as the caller spells them.
      {other, TTipoParametro::tpString, "server", "ip_dns", std::string("LocalHost")},
      {remote, TTipoParametro::tpString, "SERVER", "IP_DNS", std::string("Servidor01")},
      // Any kind of read of that key answers text.
      {other, TTipoParametro::tpInteger, "SERVER", "IP_DNS", std::string("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(config().ReadParametro(c.file, c.kind, c.section, c.key, ValorParametro(0)), c.expected);
  }
}

TEST_F(ServerConfigTest, CacheIsFixedByTheFirstAnswerThatIsNotEmpty) {
  const fs::path ini = writeIni("[SERVER]\r\nDATABASE=/dados/A.FDB\r\nPORT=211\r\n");
  ServerConfig& cfg = config();  // DATABASE cached at start; IP_DNS absent, so not
  // IP_DNS is absent, so the empty answer is not cached and the next read still answers its own
  // default.
  EXPECT_EQ(cfg.readString("SERVER", "IP_DNS", ""), "");
  // This non-empty default is what fixes the cache: later reads of SERVER/IP_DNS answer it even
  // after the file gains a value.
  EXPECT_EQ(cfg.readString("SERVER", "IP_DNS", "127.0.0.1"), "127.0.0.1");

  // Later changes of the file do not reach the cached keys.
  writeIni("[SERVER]\r\nDATABASE=/dados/B.FDB\r\nIP_DNS=10.0.0.9\r\n");
  EXPECT_EQ(cfg.readString("SERVER", "IP_DNS", ""), "127.0.0.1");
  EXPECT_EQ(cfg.readString("SERVER", "DATABASE", ""), "/dados/A.FDB");
  // Other spellings and other kinds go to the file.
  EXPECT_EQ(cfg.readString("Server", "DATABASE", ""), "/dados/B.FDB");
  EXPECT_EQ(cfg.ReadParametro(TTipoParametro::tpInteger, "SERVER", "IP_DNS", 5),
            ValorParametro(std::string("5")));
  // A read naming the file explicitly sees the value now in the file.
  EXPECT_EQ(cfg.ReadParametro(ini, TTipoParametro::tpString, "SERVER", "IP_DNS", std::string()),
            ValorParametro(std::string("10.0.0.9")));

  // A cache filled at start from "localhost" holds the loopback address.
  writeIni("[SERVER]\r\nIP_DNS=localhost\r\n");
  // This instance fills its cache from the localhost value while it is built, so the rewrite that
  // follows does not reach it.
  ServerConfig fresh(layout_, sleeper_);
  writeIni("[SERVER]\r\nIP_DNS=outro\r\n");
  EXPECT_EQ(fresh.readString("SERVER", "IP_DNS", ""), "127.0.0.1");
}

TEST_F(ServerConfigTest, WritesSaveOnlyWhatChangedExceptIntegersAndKeepTheMark) {
  const std::string original =
      "\xEF\xBB\xBF; configura\xC3\xA7\xC3\xA3o\r\n[SERVER]\r\nPORT=211\r\nIP_DNS=10.0.0.5\r\n";
  const fs::path ini = writeIni(original);
  ServerConfig& cfg = config();

  // An integer write saves even the value that is there.
  ino_t before = inodeOf(ini);
  // An integer write replaces the file, giving a new inode, even when the bytes come out
  // identical.
  cfg.WriteParametro("SERVER", "PORT", 211);
  EXPECT_NE(inodeOf(ini), before);
  EXPECT_EQ(readFile(ini), original);

  // A missing section is appended after the existing content, with CRLF endings.
  cfg.WriteParametro("FILE", "PATH_IMAGEM", "imagens\\ação");
  EXPECT_EQ(readFile(ini), original + "[FILE]\r\nPATH_IMAGEM=imagens\\a\xC3\xA7\xC3\xA3o\r\n");
  before = inodeOf(ini);
  cfg.WriteParametro("FILE", "PATH_IMAGEM", "imagens\\ação");
  EXPECT_EQ(inodeOf(ini), before) << "a text write of the same value leaves the file alone";

  // The text write compares with the cached value, not with the file.
  const std::string edited = replaceAll(readFile(ini), "10.0.0.5", "192.168.0.9");
  writeIni(edited);
  cfg.WriteParametro("SERVER", "IP_DNS", "10.0.0.5");
  EXPECT_EQ(readFile(ini), edited);
  // A different value reaches the file, while the cache keeps the value it was fixed with, as the
  // read below shows.
  cfg.WriteParametro("SERVER", "IP_DNS", "127.0.0.1");
  EXPECT_EQ(readFile(ini), replaceAll(edited, "192.168.0.9", "127.0.0.1"));
  EXPECT_EQ(cfg.readString("SERVER", "IP_DNS", ""), "10.0.0.5");
  // The leading byte-order mark survives every rewrite.
  EXPECT_TRUE(readFile(ini).starts_with("\xEF\xBB\xBF"));
}

TEST_F(ServerConfigTest, ValuesFollowTheWindowsConventions) {
  const fs::path file = dir_.write("valores.ini",
                                   "[V]\r\nPALAVRA=yes\r\nDOIS=2\r\nZERO=0\r\nHEXA=0x1F\r\n"
                                   "HEXA2=0XFFFFFFFF\r\nMEIO=12abc\r\nMAIS=+5\r\nVAZIO=\r\n"
                                   "REAL=1,5\r\nPONTO=1.5\r\nDATA=01/02/2020\r\n"
                                   "DATAHORA=01/02/2020 10:30:15\r\nHORA=10:30\r\n"
                                   "HORAMA=25:00\r\nISO=2020-02-01\r\nTEXTO= com espa\xE7os \r\n");
  const LocalDateTime day = makeDateTime(2000, 1, 1);
  struct Case {
    const char* key;
    TTipoParametro kind;
    ValorParametro defaultValue;
    ValorParametro expected;
  };
  using K = TTipoParametro;
  // Booleans: nonzero is true, zero false, a word or missing key gives the default. Integers take
  // 0x hex (0XFFFFFFFF wraps to -1) and a leading plus; trailing junk or an empty value gives the
  // default, though an empty text read answers empty. Text is trimmed. Doubles take a comma, so a
  // point gives the default. tpDate takes only day/month/year; a time or the ISO form gives the
  // default. A bare time lands on 30/12/1899, and 25:00 gives the default.
  const Case cases[] = {
      {"PALAVRA", K::tpBoolean, true, true},
      {"PALAVRA", K::tpBoolean, false, false},
      {"DOIS", K::tpBoolean, false, true},
      {"ZERO", K::tpBoolean, true, false},
      {"FALTA", K::tpBoolean, true, true},
      {"HEXA", K::tpInteger, 7, 31},
      {"HEXA2", K::tpInteger, 7, -1},
      {"MEIO", K::tpInteger, 7, 7},
      {"MAIS", K::tpInteger, 7, 5},
      {"VAZIO", K::tpInteger, 7, 7},
      {"VAZIO", K::tpString, std::string("d"), std::string()},
      {"TEXTO", K::tpString, std::string("d"), std::string("com espaços")},
      {"REAL", K::tbDouble, 0.0, 1.5},
      {"PONTO", K::tbDouble, 9.0, 9.0},
      {"DATA", K::tpDate, day, makeDateTime(2020, 2, 1)},
      {"DATAHORA", K::tpDate, day, day},
      {"ISO", K::tpDate, day, day},
      {"DATAHORA", K::tpDateTime, day, makeDateTime(2020, 2, 1, 10, 30, 15)},
      {"HORA", K::tpDateTime, day, makeDateTime(1899, 12, 30, 10, 30)},
      {"HORA", K::tpTime, day, makeDateTime(1899, 12, 30, 10, 30)},
      {"HORAMA", K::tpTime, day, day},
      // The default takes the kind of the read first.
      {"FALTA", K::tpInteger, std::string("0x10"), 16},
      {"FALTA", K::tpString, 2.5, std::string("2,5")},
      {"FALTA", K::tpString, makeDateTime(2020, 2, 1), std::string("01/02/2020")},
      {"FALTA", K::tpInteger, 2.5, 2},
      {"FALTA", K::tpBoolean, std::string("1"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " as kind " + std::to_string(static_cast<int>(c.kind)));
    EXPECT_EQ(config().ReadParametro(file, c.kind, "V", c.key, c.defaultValue), c.expected);
  }
  // A default that the kind of the read cannot take raises EConvertError, as does the number 1e12
  // given as a date default.
  EXPECT_THROW(config().ReadParametro(file, K::tpInteger, "V", "FALTA", std::string("sete")), EConvertError);
  EXPECT_THROW(config().ReadParametro(file, K::tpDate, "V", "FALTA", 1e12), EConvertError);
}

using zyn::test::DescriptorHog;

// Records each requested wait instead of sleeping, and on the wait numbered releaseOn releases the
// hog so the next attempt can open the file.
class SleeperReleasingTheHog final : public Sleeper {
 public:
  void sleepFor(milliseconds duration) override {
    slept.push_back(duration);
    if (static_cast<int>(slept.size()) == releaseOn && hog != nullptr) hog->release();
  }
  DescriptorHog* hog = nullptr;
  int releaseOn = 0;
  std::vector<milliseconds> slept;
};

TEST_F(ServerConfigTest, ReadsAndWritesWaitOutAFileThatCannotBeOpenedForAWhile) {
  const fs::path ini = writeIni("[SERVER]\r\nPORT=211\r\n");
  SleeperReleasingTheHog sleeper;
  ServerConfig cfg(layout_, sleeper);
  {
    // While the hog holds, the open fails; each retry waits 500 ms, and the third wait releases
    // it, so the fourth attempt reads 211.
    DescriptorHog hog;
    sleeper.hog = &hog;
    sleeper.releaseOn = 3;
    const int32_t port = cfg.readInteger("SERVER", "PORT", 0);
    hog.release();
    EXPECT_EQ(port, 211);
    EXPECT_EQ(sleeper.slept, std::vector<milliseconds>(3, milliseconds(500)));
  }
  {
    sleeper.slept.clear();
    DescriptorHog hog;
    sleeper.hog = &hog;
    sleeper.releaseOn = 2;
    // The write retries the same way: two waits, then the change is saved.
    cfg.WriteParametro("SERVER", "PORT", 212);
    hog.release();
    EXPECT_EQ(readFile(ini), "[SERVER]\r\nPORT=212\r\n");
    EXPECT_EQ(sleeper.slept.size(), 2u);
  }
  {
    // Never released: the error comes after the last attempt.
    sleeper.slept.clear();
    DescriptorHog hog;
    sleeper.hog = nullptr;
    bool raised = false;
    try {
      cfg.readInteger("SERVER", "PORT", 0);
    } catch (const EInOutError&) {
      raised = true;
    }
    hog.release();
    EXPECT_TRUE(raised);
    // kAttempts attempts leave kAttempts - 1 waits, one between each pair.
    EXPECT_EQ(sleeper.slept.size(), static_cast<size_t>(ServerConfig::kAttempts - 1));
  }
  // A failure that waiting cannot mend comes at once.
  sleeper.slept.clear();
  fs::create_directory(dir_ / "pasta.ini");
  EXPECT_THROW(cfg.ReadParametro(dir_ / "pasta.ini", TTipoParametro::tpInteger, "S", "K", ValorParametro(0)),
               EInOutError);
  EXPECT_TRUE(sleeper.slept.empty());
}

TEST_F(ServerConfigTest, VersionIsTheFirstWordOfNivraVer) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* expected;
  };
  // The version is the first space-separated word of Version under [Version], with section and key
  // in any case; a missing file, empty value or missing key give 1.17.1.0.
  const Case cases[] = {
      {"version and date", "[Version]\r\nVersion=2.0.3.1 01/02/2020\r\n", "2.0.3.1"},
      {"version alone", "[version]\r\nversion=3.0.0.0\r\n", "3.0.0.0"},
      {"no file", std::nullopt, "1.17.1.0"},
      {"empty value", "[Version]\r\nVersion=\r\n", "1.17.1.0"},
      {"no key", "[Version]\r\nOutra=9\r\n", "1.17.1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path nivra = dir_ / "modulos" / "nivra.ver";
    // Removing first keeps one case's file out of the next; config() is reused, so each call reads
    // the file again.
    fs::remove(nivra);
    if (c.file) dir_.write("modulos/nivra.ver", *c.file);
    EXPECT_EQ(config().getVersaoSistema(), c.expected);
  }
  // Any letter case of the name; the exact one wins when both are there.
  fs::remove(dir_ / "modulos" / "nivra.ver");
  dir_.write("modulos/NIVRA.VER", "[Version]\r\nVersion=4.1.0.0\r\n");
  EXPECT_EQ(config().getVersaoSistema(), "4.1.0.0");
  dir_.write("modulos/Nivra.Ver", "[Version]\r\nVersion=4.2.0.0\r\n");
  dir_.write("modulos/nivra.ver", "[Version]\r\nVersion=4.3.0.0\r\n");
  EXPECT_EQ(config().getVersaoSistema(), "4.3.0.0");
}

// A row of the hostile-input table: whoever writes the modules share leaves
// a sparse nivra.ver of a gigabyte that takes no disk. Its load refuses it
// before taking a byte (this process's peak memory stays within 64 MiB),
// and the version reads as for a file that cannot be read. The loader
// removes nothing: it reads the server's own settings too.
TEST_F(ServerConfigTest, HostileInputANivraVerPastTheBoundIsRefusedBeforeItIsRead) {
  const fs::path nivra = dir_ / "modulos" / "nivra.ver";
  zyn::test::writeSparseFile(nivra, std::uintmax_t{1} << 30);
  writeIni("[SERVER]\r\n");
  // Built before the peak is reset, so the config's own allocations are not measured.
  config();
  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  EXPECT_EQ(config().getVersaoSistema(), "1.17.1.0");
  // The load raises EArquivoGrandeDemais, while getVersaoSistema above answered the fallback
  // instead of raising.
  EXPECT_THROW(IniFile::load(nivra), EArquivoGrandeDemais);
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, 64L * 1024);
  EXPECT_TRUE(fs::exists(nivra));
}

TEST_F(ServerConfigTest, HostLineOfServerConfigurationIsSetInPlaceAppendedOrRemoved) {
  // The file mixes CRLF and LF endings and holds a non-ASCII byte in a value.
  const fs::path con =
      dir_.write("modulos/ServerConfiguration.con", "PORT=211\r\nHost=antigo\r\nNOME=Usu\xE1rio\n");
  EXPECT_EQ(readServerConfigurationHost(con), "antigo");

  // Setting replaces the Host line in place under the upper-case name HOST and ends every line
  // with CRLF; the value is stored in the single-byte form the expected bytes show and reads back
  // as it was passed.
  writeServerConfigurationHost(con, "SRVÇ01");
  EXPECT_EQ(readFile(con),
            "PORT=211\r\nHOST=SRV\xC7"
            "01\r\nNOME=Usu\xE1rio\r\n");
  EXPECT_EQ(readServerConfigurationHost(con), "SRVÇ01");

  // An empty host removes the line, and a read then answers empty.
  writeServerConfigurationHost(con, "");
  EXPECT_EQ(readFile(con), "PORT=211\r\nNOME=Usu\xE1rio\r\n");
  EXPECT_EQ(readServerConfigurationHost(con), "");

  // With no Host line left, setting appends one at the end.
  writeServerConfigurationHost(con, "SRV02");
  EXPECT_EQ(readFile(con), "PORT=211\r\nNOME=Usu\xE1rio\r\nHOST=SRV02\r\n");

  // A value holding a line break is refused, and reading a missing file raises.
  EXPECT_THROW(writeServerConfigurationHost(con, "a\r\nPORT=1"), Exception);
  EXPECT_THROW(readServerConfigurationHost(dir_ / "modulos/falta.con"), Exception);
}

}  // namespace
}  // namespace zyn
