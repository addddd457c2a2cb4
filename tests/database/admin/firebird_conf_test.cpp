/*
 * Tests reading and editing firebird.conf. FirebirdConfFile parses text as the engine does, with
 * case-insensitive keys, trailing comments and the first occurrence winning, and it edits lines in
 * place. parseEngineSize and engineTableSizes turn size keys into byte counts, with defaults.
 * FirebirdConfWriterTest replaces the fixture's engine root firebird.conf with the system's Debian
 * copy and drives the writers on it. It checks values, comments, permissions, symlinks and that
 * identical writes leave the file untouched.
 */
#include "database/admin/firebird_conf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "database/admin/engine_files.h"
#include "database/sql_connection.h"
#include "engine_fixture.h"
#include "support/isql.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kDebianConf = "/etc/firebird/3.0/firebird.conf";

// Splits on '\n' only, so a '\r' stays at the end of each line. No empty piece follows a final
// newline: "a\nb\n" gives {"a", "b"}, and empty text gives no lines.
std::vector<std::string> confLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The comment and blank lines of a file, in order.
std::vector<std::string> commentsOf(const std::string& text) {
  std::vector<std::string> kept;
  for (const auto& line : confLines(text)) {
    const auto first = line.find_first_not_of(" \t");
    // A line with nothing but spaces or tabs counts as blank. A line holding a lone '\r' does not.
    if (first == std::string::npos || line[first] == '#') kept.push_back(line);
  }
  return kept;
}

// The stat result is not checked, so a failed call yields inode 0. The tests use the inode to tell
// an edit in place from a replaced file.
ino_t inodeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_ino;
}

TEST(FirebirdConfFileTest, ReadsKeysAsTheEngineDoesAndEditsThemInPlace) {
  const struct {
    const char* text;
    std::optional<std::string> tempDirectories;
  } reads[] = {
      {"TempDirectories = /var/tmp/fb\n", "/var/tmp/fb"},
      {"#TempDirectories = /var/tmp/fb\n", std::nullopt},
      {"tempdirectories=/srv/tmp\n", "/srv/tmp"},
      {"  TempDirectories\t=  /a;/b   # two folders\n", "/a;/b"},
      {"TempDirectories =\n", ""},
      {"TempDirectoriesX = /x\nTempDirectories = /y\nTempDirectories = /z\n", "/y"},
  };
  // Matching ignores case, comments and surrounding blanks are stripped, an empty value is "" and
  // not absent, and a longer key such as TempDirectoriesX does not match.
  for (const auto& c : reads)
    EXPECT_EQ(FirebirdConfFile::parse(c.text).value("TempDirectories"), c.tempDirectories) << c.text;

  FirebirdConfFile conf = FirebirdConfFile::parse(
      "# Header comment\r\n\r\nLockHashSlots = 8191   # end-of-line comment\r\n#WireCrypt = Required\r\nB = "
      "1\r\nb = 2");
  // set reports true only when the text changes, so the same value a second time returns false.
  EXPECT_TRUE(conf.set("LockHashSlots", "96001"));
  EXPECT_FALSE(conf.set("LockHashSlots", "96001"));
  // The commented WireCrypt line stays, and the new key is added as a new line at the end.
  EXPECT_TRUE(conf.set("WireCrypt", "enabled"));
  // The later "b = 2" goes and the first B line stays. A second pass finds nothing left to remove.
  EXPECT_TRUE(conf.removeDuplicateKeys());
  EXPECT_FALSE(conf.removeDuplicateKeys());
  // The CRLF endings and the end-of-line comment are kept, and the last line gains a line ending
  // it lacked.
  EXPECT_EQ(
      conf.text(),
      "# Header comment\r\n\r\nLockHashSlots = 96001   # end-of-line comment\r\n#WireCrypt = Required\r\n"
      "B = 1\r\nWireCrypt = enabled\r\n");
  // erase ignores case like the reader, and it reports false once the key is gone.
  EXPECT_TRUE(conf.erase("lockhashslots"));
  EXPECT_FALSE(conf.erase("LockHashSlots"));
  EXPECT_EQ(conf.value("LockHashSlots"), std::nullopt);
}

// The sizes of the engine's tables in its lock folder, as the engine reads
// them: a number of bytes with at most one K, M or G after it; the engine's
// default for a key missing or not a size, and for a file missing.
TEST(FirebirdConfFileTest, TheEnginesTableSizesAreReadAsTheEngineReadsThem) {
  constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
  const struct {
    const char* text;
    std::optional<uint64_t> size;
  } sizes[] = {
      {"5M", 5 * MiB},
      {"5m", 5 * MiB},
      {"3072K", 3 * MiB},
      {"3145728", 3 * MiB},
      {"1G", GiB},
      {"0", 0},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"3 M", std::nullopt},
      {"5MB", std::nullopt},
      {"-1", std::nullopt},
      {"1.5M", std::nullopt},
      {"abc", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"17179869184G", std::nullopt},
  };
  // Overflow is refused. 99999999999999999999 exceeds the largest 64-bit value, and 17179869184G
  // is 2^34 GiB, or 2^64 bytes.
  for (const auto& c : sizes) EXPECT_EQ(parseEngineSize(c.text), c.size) << c.text;

  const fb::EngineTableSizes read =
      engineTableSizes(FirebirdConfFile::parse("LockMemSize = 5M  # the server's\nEventMemSize = 128K\n"));
  EXPECT_EQ(read.lockTable, 5 * MiB);
  EXPECT_EQ(read.eventTable, 128 * KiB);
  const fb::EngineTableSizes unset =
      engineTableSizes(FirebirdConfFile::parse("#LockMemSize = 5M\nEventMemSize = x\n"));
  EXPECT_EQ(unset.lockTable, fb::kDefaultLockMemSize);
  EXPECT_EQ(unset.eventTable, fb::kDefaultEventMemSize);
  const fb::EngineTableSizes missing = engineTableSizes(fs::path("/nonexistent/engine-root"));
  EXPECT_EQ(missing.lockTable, fb::kDefaultLockMemSize);
  EXPECT_EQ(missing.eventTable, fb::kDefaultEventMemSize);
}

class FirebirdConfWriterTest : public ::testing::Test {
 protected:
  FirebirdConfWriterTest() {
    // copy_file fails by default when the target exists, so the fixture's copy is removed first.
    // The test then depends on Debian's file at kDebianConf.
    fs::remove(conf());
    fs::copy_file(kDebianConf, conf());
    ::chmod(conf().c_str(), 0640);
    original = zyn::test::readFile(conf());
  }

  fs::path conf() const { return inst.root / "firebird.conf"; }
  FirebirdConfFile read() const { return FirebirdConfFile::load(conf()); }
  EngineFileUpkeep::TSetLogProc logger() {
    return [this](const std::string& line) { log.push_back(line); };
  }
  bool logged(std::string_view text) const {
    for (const auto& line : log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  test::EngineInstallation inst;
  std::string original;
  std::vector<std::string> log;
};

TEST_F(FirebirdConfWriterTest, SetsTheEngine3GroupOnDebiansFileKeepingEveryComment) {
  EngineFileUpkeep upkeep(inst.motor());
  // The call rewrites the file and still returns false. The last test shows it returning true when
  // its third argument asks for a restart.
  EXPECT_FALSE(upkeep.AtualizaFirebirdConf(logger(), {}, false));

  const std::string written = zyn::test::readFile(conf());
  // Every comment and blank line of Debian's file survives the rewrite, in the same order.
  EXPECT_EQ(commentsOf(written), commentsOf(original));
  const FirebirdConfFile after = read();
  const std::string temp = (inst.db.folder() / "temp").string();
  const std::pair<const char*, std::string> expected[] = {
      {"LockHashSlots", "96001"},
      {"ExternalFileAccess", "Restrict " + (inst.db.folder() / "DadosBanco").string()},
      {"UDFAccess", "Restrict UDF"},
      {"AuthServer", "Srp"},
      {"AuthClient", "Srp"},
      {"UserManager", "Srp"},
      {"TempCacheLimit", "364M"},
      {"TempBlockSize", "2M"},
      {"WireCrypt", "enabled"},
      {"LockMemSize", "5M"},
      {"DefaultDbCachePages", "2000"},
      {"TempTableDirectory", temp},
      {"TempDirectories", temp},
      {"RemoteBindAddress", "localhost"},  // Debian's own key stays
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(after.value(key), value) << key;
  // The start's floor for the lock folder reads the size written.
  EXPECT_EQ(engineTableSizes(inst.root.path()).lockTable, uint64_t{5} << 20);
  EXPECT_EQ(after.value("Providers"), std::nullopt);
  EXPECT_EQ(after.value("DataTypeCompatibility"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_TRUE(logged("Ajustando LockHashSlots para 96001"));
  EXPECT_TRUE(logged("Ajustando configuração \"WireCyrpt\" para enabled"));
  EXPECT_TRUE(logged("\"Providers\" não é ajustado"));
  // The rewrite keeps the 0640 mode set by the constructor.
  EXPECT_EQ(fs::status(conf()).permissions(), fs::perms(0640));

  // The embedded engine still opens databases through the rewritten root.
  const auto isql =
      zyn::test::runIsql({"-q", "-user", "SYSDBA", inst.db.connectionString()},
                         "select 'aberto' from RDB$DATABASE;\n", {"FIREBIRD=" + inst.root.path().string()});
  EXPECT_EQ(isql.exitCode, 0) << isql.output;
  EXPECT_THAT(isql.output, HasSubstr("aberto"));

  // A second identical call changes nothing and writes nothing.
  const ino_t inode = inodeOf(conf());
  log.clear();
  EXPECT_FALSE(upkeep.AtualizaFirebirdConf(logger(), {}, false));
  EXPECT_FALSE(inst.motor().setConfigsFirebirdConf({"LockHashSlots", "WireCrypt", "TempDirectories"},
                                                   {"96001", "enabled", temp}, {}, {}));
  EXPECT_EQ(inodeOf(conf()), inode);
  EXPECT_EQ(zyn::test::readFile(conf()), written);
  EXPECT_FALSE(logged("Ajustando"));
}

TEST_F(FirebirdConfWriterTest, NeverWritesFileSystemCacheSizeNorLowersLockHashSlots) {
  // FileSystemCacheSize is refused, and the file stays byte for byte as it was.
  EXPECT_FALSE(inst.motor().setConfigsFirebirdConf({"FileSystemCacheSize"}, {"0"}, {"cache"}, logger()));
  EXPECT_EQ(zyn::test::readFile(conf()), original);

  inst.root.write("firebird.conf", original + "LockHashSlots = 200003\n");
  EXPECT_FALSE(inst.motor().setConfigsFirebirdConf({"LockHashSlots"}, {"96001"}, {}, logger()));
  EngineFileUpkeep(inst.motor()).AtualizaFirebirdConf(logger(), {}, false);
  EXPECT_EQ(read().value("LockHashSlots"), "200003");
  EXPECT_TRUE(inst.motor().setConfigsFirebirdConf({"LockHashSlots"}, {"300007"}, {}, logger()));
  EXPECT_EQ(read().value("LockHashSlots"), "300007");

  // An empty UDFAccess removes the line; @DirFirebird is the install folder.
  EXPECT_TRUE(inst.motor().setConfigsFirebirdConf({"UDFAccess", "ExternalFileAccess"},
                                                  {"", "Restrict @DirFirebird/ext"}, {}, {}));
  EXPECT_EQ(read().value("UdfAccess"), std::nullopt);
  // @DirFirebird becomes GetDirFirebird, which ends in '/', so the joined path has a double slash.
  EXPECT_EQ(read().value("ExternalFileAccess"), "Restrict /usr/lib/x86_64-linux-gnu/firebird/3.0//ext");

  // Values and comments must match the key count, and a mismatch raises EAssertionFailed.
  EXPECT_THROW(inst.motor().setConfigsFirebirdConf({"A", "B"}, {"1"}, {}, {}), EAssertionFailed);
  EXPECT_THROW(inst.motor().setConfigsFirebirdConf({"A"}, {"1"}, {"a", "b"}, {}), EAssertionFailed);
}

TEST_F(FirebirdConfWriterTest, RepeatedKeyLinesGoAndTheReaderFollowsTheFile) {
  inst.root.write("firebird.conf", "# dois valores\nServerMode = Classic\n\n# de novo\nservermode = Super\n");
  // The reader returns the first occurrence, Classic, and ignores the case of the key.
  EXPECT_EQ(inst.motor().getConfigFirebirdConf("SERVERMODE"), "Classic");
  // Setting the value already present still returns true, because the later duplicate line is
  // removed.
  EXPECT_TRUE(inst.motor().setConfigsFirebirdConf({"ServerMode"}, {"Classic"}, {}, {}));
  EXPECT_EQ(zyn::test::readFile(conf()), "# dois valores\nServerMode = Classic\n\n# de novo\n");
  EXPECT_TRUE(inst.motor().setConfigsFirebirdConf({"ServerMode"}, {"SuperClassic"}, {}, {}));
  EXPECT_EQ(inst.motor().getConfigFirebirdConf("ServerMode"), "SuperClassic");
  // An absent key reads as an empty string.
  EXPECT_EQ(inst.motor().getConfigFirebirdConf("Ausente"), "");
}

TEST_F(FirebirdConfWriterTest, ASymlinkedFileStaysALink) {
  const fs::path real = inst.base / "conf" / "firebird.conf";
  fs::create_directories(real.parent_path());
  fs::rename(conf(), real);
  fs::create_symlink(real, conf());

  // The write goes through the link to its target, and the link itself is kept.
  EXPECT_TRUE(inst.motor().setConfigsFirebirdConf({"WireCrypt"}, {"enabled"}, {}, {}));
  EXPECT_TRUE(fs::is_symlink(conf()));
  EXPECT_EQ(fs::read_symlink(conf()), real);
  EXPECT_EQ(FirebirdConfFile::load(real).value("WireCrypt"), "enabled");
  // The target keeps the 0640 mode it had when it was moved into place.
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
  EXPECT_EQ(commentsOf(zyn::test::readFile(real)), commentsOf(original));
}

TEST_F(FirebirdConfWriterTest, NoEngineRootMeansNothingToReadOrWrite) {
  // The empty FIREBIRD_ROOT comes before the fixture's own key, so it wins, and the old root's
  // file is left alone.
  inst.install("", "FIREBIRD_ROOT=\r\n");
  EXPECT_EQ(inst.motor().getConfigFirebirdConf("ServerMode"), "");
  EXPECT_FALSE(inst.motor().setConfigsFirebirdConf({"WireCrypt"}, {"enabled"}, {}, {}));
  EXPECT_EQ(zyn::test::readFile(conf()), original);
}

TEST_F(FirebirdConfWriterTest, ARestartAfterTheWriteTellsTheCallerFirst) {
  bool avisado = false;
  EngineFileUpkeep upkeep(inst.motor());
  // The third argument asks for a restart, and the callback is told true before the result
  // returns.
  EXPECT_TRUE(upkeep.AtualizaFirebirdConf(
      logger(), [&](bool valor) { avisado = valor; }, true));
  EXPECT_TRUE(avisado);
  EXPECT_TRUE(logged("Motor Firebird embutido no servidor: nada a reiniciar"));
  // No engine service was registered with the fake manager.
  EXPECT_EQ(inst.serviceManager.find("FirebirdServerDefaultInstance"), nullptr);
}

}  // namespace
}  // namespace zyn
