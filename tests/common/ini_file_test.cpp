/*
 * Tests IniFile, which loads an INI file as the lines it holds, answers case-insensitive lookups,
 * and on save writes the file back with only changed lines touched and in the encoding it was read
 * in. Most tests write bytes with the fixture helper, load them, apply reads, writes or erasures,
 * save and compare the file byte for byte. The later tests cover how a save replaces the file
 * (mode, owner, symlink target, no leftover temporary file, a failure midway) and how load retries
 * an open failure through an injected sleeper.
 */
#include "common/files/ini_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "support/descriptor_hog.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::readFile;
using zyn::test::TempDir;

// Latin-1 bytes to UTF-16LE code units.
std::string widen(std::string_view latin1) {
  // Appends a zero byte after each byte; that is the character's UTF-16LE unit only because every
  // byte here means the same character in Latin-1 and in Unicode.
  std::string out;
  for (const char c : latin1) {
    out += c;
    out += '\0';
  }
  return out;
}

class IniFileTest : public ::testing::Test {
 protected:
  // Always writes conf.ini in the temporary folder, so each call in a loop replaces the previous
  // file.
  fs::path write(std::string_view bytes) { return dir_.write("conf.ini", bytes); }
  TempDir dir_;
};

TEST_F(IniFileTest, EncodingFollowsTheByteOrderMarkAndIsKeptOnSave) {
  struct Case {
    const char* name;
    std::string bytes;
    IniFile::Encoding encoding;
    std::string value;     // what K reads as
    std::string appended;  // the bytes that a write of NOVO=é adds at the end
  };
  const Case cases[] = {
      {"no mark is Windows-1252", "[S]\r\nK=a\xE7\xE3o\r\n", IniFile::Encoding::kWin1252, "ação",
       "NOVO=\xE9\r\n"},
      {"UTF-8 mark", "\xEF\xBB\xBF[S]\r\nK=a\xC3\xA7\xC3\xA3o\r\n", IniFile::Encoding::kUtf8Bom, "ação",
       "NOVO=\xC3\xA9\r\n"},
      {"UTF-16LE mark", "\xFF\xFE" + widen("[S]\r\nK=a\xE7\xE3o\r\n"), IniFile::Encoding::kUtf16LeBom, "ação",
       widen("NOVO=\xE9\r\n")},
      // Without a mark UTF-8 bytes are Windows-1252 text, as Windows reads them.
      {"UTF-8 without mark", "[S]\r\nK=a\xC3\xA7\xC3\xA3o\r\n", IniFile::Encoding::kWin1252, "aÃ§Ã£o",
       "NOVO=\xE9\r\n"},
  };
  // S is the last section in every case, so the new key is appended at the end of the file, in the
  // file's own encoding and with CR LF; the lower-case lookups on the reloaded file show that
  // names ignore case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.bytes);
    IniFile ini = IniFile::load(file);
    EXPECT_EQ(ini.encoding(), c.encoding);
    EXPECT_EQ(ini.read("S", "K"), c.value);
    ini.write("S", "NOVO", "é");
    ini.save();
    EXPECT_EQ(readFile(file), c.bytes + c.appended);
    const IniFile again = IniFile::load(file);
    EXPECT_EQ(again.read("s", "novo"), "é");
    EXPECT_EQ(again.read("s", "k"), c.value);
  }

  // Characters beyond the 16-bit range take a surrogate pair.
  const fs::path file = write("\xFF\xFE" + widen("[S]\r\n"));
  // The four bytes are the two surrogate units in little-endian order; reading back must join them
  // into one character.
  IniFile ini = IniFile::load(file);
  ini.write("S", "E", "😀");
  ini.save();
  EXPECT_EQ(readFile(file),
            "\xFF\xFE" + widen("[S]\r\nE=") + std::string("\x3D\xD8\x00\xDE", 4) + widen("\r\n"));
  EXPECT_EQ(IniFile::load(file).read("S", "E"), "😀");
}

// A path that does not exist loads as an empty file instead of failing. The save writes
// Windows-1252 with CR LF: the euro sign becomes one byte, writeInteger writes decimal and
// writeBool writes 1. The upper-case lookup shows that case folding also covers accented letters.
TEST_F(IniFileTest, NewFileIsWindows1252WithWindowsLineEnds) {
  const fs::path file = dir_ / "novo.ini";
  IniFile ini = IniFile::load(file);
  EXPECT_EQ(ini.read("S", "K"), std::nullopt);
  EXPECT_TRUE(ini.sections().empty());
  ini.write("Seção", "Descrição", "ação €");
  ini.writeInteger("Seção", "Número", -12);
  ini.writeBool("Outra", "Ativo", true);
  ini.save();
  EXPECT_EQ(readFile(file),
            "[Se\xE7\xE3o]\r\nDescri\xE7\xE3o=a\xE7\xE3o \x80\r\nN\xFAmero=-12\r\n"
            "[Outra]\r\nAtivo=1\r\n");
  const IniFile again = IniFile::load(file);
  EXPECT_EQ(again.read("SEÇÃO", "DESCRIÇÃO"), "ação €");
  EXPECT_EQ(again.readInteger("seção", "número", 0), -12);
}

// The first key of a name wins over later duplicates, and a later section with the same name is
// not read at all. Blanks around keys, values and bracketed names are trimmed, and a value splits
// only at its first '='. Comments, lines without '=' and keys before any section are unreachable,
// even with an empty section name. An empty value is present, so readString returns it rather than
// the default. sections() and keys() list first occurrences in file order, in the case they were
// first written.
TEST_F(IniFileTest, LookupIgnoresCaseAndTheFirstSectionAndKeyWin) {
  const IniFile ini =
      IniFile::load(write("Orfa=antes de qualquer seção\r\n"
                          "[Server]\r\n"
                          "port=1\r\n"
                          "PORT=2\r\n"
                          "  Name  =  some value  \r\n"
                          "Url=a=b=c\r\n"
                          ";Comentado=1\r\n"
                          "linha sem igual\r\n"
                          "[SERVER]\r\n"
                          "Port=3\r\n"
                          "Extra=x\r\n"
                          "[ Se\xE7\xE3o ]\r\n"
                          "Chave=\r\n"));
  EXPECT_EQ(ini.read("server", "Port"), "1");
  EXPECT_EQ(ini.read("SERVER", "extra"), std::nullopt) << "a later section of the same name is not read";
  EXPECT_EQ(ini.read("Server", "name"), "some value");
  EXPECT_EQ(ini.read("Server", "URL"), "a=b=c");
  EXPECT_EQ(ini.read("Server", ";Comentado"), std::nullopt);
  EXPECT_EQ(ini.read("Server", "linha sem igual"), std::nullopt);
  EXPECT_EQ(ini.read("SEÇÃO", "chave"), "");
  EXPECT_EQ(ini.readString("SEÇÃO", "chave", "padrão"), "");
  EXPECT_EQ(ini.readString("SEÇÃO", "outra", "padrão"), "padrão");
  EXPECT_EQ(ini.read("", "Orfa"), std::nullopt);
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Server", "Seção"}));
  EXPECT_EQ(ini.keys("SERVER"), (std::vector<std::string>{"port", "Name", "Url"}));
  EXPECT_TRUE(ini.keys("missing").empty());
}

// A save with no change keeps every byte, including an undefined byte, an LF-only line and a
// missing last line end. A changed line keeps the text before '=' but loses its trailing blanks. A
// new key goes after the section's last non-blank line, ahead of the blank lines. The unterminated
// last line gets CR LF before HOST is added, and the new section goes at the end.
TEST_F(IniFileTest, WritesTouchOnlyTheLinesTheyChange) {
  const std::string original =
      "; configuração do servidor\r\n"
      "[SERVER]\r\n"
      "DATABASE = c:\\dados\\BANCO.FDB   \r\n"
      "PORT=211\r\n"
      "  ; comentário \x81 com byte indefinido\r\n"
      "\r\n"
      "\r\n"
      "[GERENCIADOR]\n"
      "lixo sem igual\r\n"
      "PORT=57076";  // the last line has no line end
  const fs::path file = write(original);

  IniFile ini = IniFile::load(file);
  ini.save();
  EXPECT_EQ(readFile(file), original) << "a save without changes keeps every byte";

  ini.write("server", "database", "/srv/zyn/BANCO.FDB");
  ini.write("Server", "Port", "211");  // same value: the line stays as it is
  ini.write("SERVER", "PermiteReconfigurar", "0");
  ini.write("GERENCIADOR", "HOST", "127.0.0.1");
  ini.write("FILE", "PATH_IMAGEM", "imagens");
  ini.save();
  EXPECT_EQ(readFile(file),
            "; configuração do servidor\r\n"
            "[SERVER]\r\n"
            "DATABASE = /srv/zyn/BANCO.FDB\r\n"
            "PORT=211\r\n"
            "  ; comentário \x81 com byte indefinido\r\n"
            "PermiteReconfigurar=0\r\n"
            "\r\n"
            "\r\n"
            "[GERENCIADOR]\n"
            "lixo sem igual\r\n"
            "PORT=57076\r\n"
            "HOST=127.0.0.1\r\n"
            "[FILE]\r\n"
            "PATH_IMAGEM=imagens\r\n");
}

// A comment after the closing bracket may start with ';' or '#', with or without blanks, and its
// text is never read as a key. Inside the brackets those characters belong to the name. Other text
// after the bracket makes the line no header, so the second k stays in A, where the first k
// already wins.
TEST_F(IniFileTest, ASectionHeaderMayCarryAComment) {
  const struct {
    std::string_view header;
    std::optional<std::string_view> section;  // none: the line is no header
  } cases[] = {
      {"[B] ; note", "B"},
      {"[B];note", "B"},
      {"[B]\t# note", "B"},
      {"  [ B ]  ; note ; more", "B"},
      {"[B] ;", "B"},
      {"[B] ; k=v", "B"},
      {"[a;b] ; note", "a;b"},
      {"[a#b]", "a#b"},
      {"[B]", "B"},
      {"[B] x", std::nullopt},
      {"[B] x ; note", std::nullopt},
      {"; [B]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const IniFile ini = IniFile::load(write("[A]\r\nk=a\r\n" + std::string(c.header) + "\r\nk=b\r\n"));
    if (!c.section) {
      EXPECT_EQ(ini.sections(), std::vector<std::string>{"A"});
      EXPECT_EQ(ini.read("A", "k"), "a");
      continue;
    }
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"A", std::string(*c.section)}));
    EXPECT_EQ(ini.read(*c.section, "k"), "b");
    EXPECT_EQ(ini.keys(*c.section), std::vector<std::string>{"k"});
  }

  // Writes go into that section and leave its header line as it stands.
  const fs::path file = write("[B] ; nota\r\nk=1\r\n\r\n[C] # outra\r\nx=1\r\n");
  // The new key goes after k=1 and before the blank line; the lower-case "b" still finds B.
  IniFile ini = IniFile::load(file);
  ini.write("B", "k", "2");
  ini.write("b", "novo", "3");
  ini.write("C", "y", "4");
  ini.save();
  EXPECT_EQ(readFile(file), "[B] ; nota\r\nk=2\r\nnovo=3\r\n\r\n[C] # outra\r\nx=1\r\ny=4\r\n");
}

// In an LF-only file, the new key and the new section header also end in LF.
TEST_F(IniFileTest, NewLinesFollowTheFileLineEnds) {
  const fs::path file = write("[A]\nK=1\n");
  IniFile ini = IniFile::load(file);
  ini.write("A", "L", "2");
  ini.write("B", "M", "3");
  ini.save();
  EXPECT_EQ(readFile(file), "[A]\nK=1\nL=2\n[B]\nM=3\n");
}

// eraseKey removes only the first k, so K=2 then answers. eraseSection removes the first section
// of that name with all its lines up to the next header, trailing blank line included. Erasing a
// missing key or section changes nothing and does not throw.
TEST_F(IniFileTest, EraseRemovesTheFirstMatchOnly) {
  const fs::path file =
      write("[A]\r\nk=1\r\nK=2\r\n; nota\r\n[b]\r\nx=1\r\n\r\n[C]\r\ny=2\r\n[B]\r\nz=3\r\n");
  IniFile ini = IniFile::load(file);
  ini.eraseKey("a", "K");
  EXPECT_EQ(ini.read("A", "k"), "2");
  ini.eraseSection("B");
  EXPECT_EQ(ini.read("B", "z"), "3") << "the next section of the name now answers";
  ini.eraseKey("missing", "k");
  ini.eraseSection("missing");
  ini.save();
  EXPECT_EQ(readFile(file), "[A]\r\nK=2\r\n; nota\r\n[C]\r\ny=2\r\n[B]\r\nz=3\r\n");
}

// Line ends, blank names, and keys that contain '=' or start with ';' or '[' would read back as
// other lines, so each write throws. Since no write adds anything, not even section S, sections()
// stays empty.
TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldReadBackAsOtherLines) {
  IniFile ini = IniFile::load(dir_ / "x.ini");
  EXPECT_THROW(ini.write("S", "K", "1\r\n[ADMIN]\r\nSENHA=x"), Exception);
  EXPECT_THROW(ini.write("S\nT", "K", "1"), Exception);
  EXPECT_THROW(ini.write(" ", "K", "1"), Exception);
  for (const char* key : {"", "  ", "A=B", ";K", "[K", "K\n"}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(ini.write("S", key, "1"), Exception);
  }
  EXPECT_TRUE(ini.sections().empty());
}

// Integers accept an optional sign, surrounding blanks and a 0x or 0X hex prefix, and hex wraps to
// 32 bits: 0xFFFFFFFF gives -1. A decimal value above 2147483647, hex beyond 32 bits, trailing
// text or a malformed prefix gives the default. readBool reads an integer: zero is false, any
// other number is true, and "yes" is no number, so B2 returns whichever default is passed.
TEST_F(IniFileTest, ReadIntegerAndReadBoolFollowTheWindowsRules) {
  struct Case {
    const char* value;
    int expected;  // with the default 99
  };
  const Case cases[] = {
      {"42", 42},         {"-7", -7},
      {"+5", 5},          {" 12 ", 12},
      {"0x1F", 31},       {"0XfF", 255},
      {"0xFFFFFFFF", -1}, {"2147483647", 2147483647},
      {"2147483648", 99}, {"0x100000000", 99},
      {"abc", 99},        {"12abc", 99},
      {"1.5", 99},        {"", 99},
      {"0x", 99},         {"+-1", 99},
      {"--1", 99},        {"0x-1", 99},
      {"$10", 99},
  };
  // The value of case i is stored under key Ki, so an index in the failure message points back to
  // its row.
  std::string text = "[S]\r\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    text += "K" + std::to_string(i) + "=" + cases[i].value + "\r\n";
  text += "B0=0\r\nB1=2\r\nB2=yes\r\nB3=0x0\r\n";
  const IniFile ini = IniFile::load(write(text));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.readInteger("S", "K" + std::to_string(i), 99), cases[i].expected)
        << "value \"" << cases[i].value << "\"";
  EXPECT_EQ(ini.readInteger("S", "missing", 99), 99);

  EXPECT_FALSE(ini.readBool("S", "B0", true));
  EXPECT_TRUE(ini.readBool("S", "B1", false));
  EXPECT_TRUE(ini.readBool("S", "B2", true));
  EXPECT_FALSE(ini.readBool("S", "B2", false));
  EXPECT_FALSE(ini.readBool("S", "B3", true));
  EXPECT_TRUE(ini.readBool("S", "missing", true));
}

// After the save the mode is still 0640 but the inode is new, so the content is written to another
// file that then takes the name; only conf.ini remains in the folder.
TEST_F(IniFileTest, SaveReplacesTheFileKeepingModeAndLeavesNoTemporaryFile) {
  const fs::path file = write("[S]\r\nK=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  IniFile ini = IniFile::load(file);
  ini.write("S", "K", "2");
  ini.save();

  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "the file is replaced, not rewritten in place";
  EXPECT_EQ(readFile(file), "[S]\r\nK=2\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"conf.ini"});
}

// Runs only as root, which can give the file to an owner other than itself; the save must carry
// that owner over to the replacing file.
TEST_F(IniFileTest, SaveKeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  const fs::path file = write("[S]\r\nK=1\r\n");
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  IniFile ini = IniFile::load(file);
  ini.write("S", "K", "2");
  ini.save();
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
}

// The link is relative. After the save it is still a link with the same text, and the target has
// the new content and keeps its 0600 mode, so the save resolves the link and replaces the target.
TEST_F(IniFileTest, SaveThroughASymlinkReplacesTheTargetAndKeepsTheLink) {
  const fs::path target = dir_.write("real/ServidorZYN.ini", "[S]\r\nK=1\r\n");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const fs::path link = dir_ / "ServidorZYN.ini";
  fs::create_symlink("real/ServidorZYN.ini", link);

  IniFile ini = IniFile::load(link);
  EXPECT_EQ(ini.read("S", "K"), "1");
  ini.write("S", "K", "2");
  ini.save();

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/ServidorZYN.ini");
  EXPECT_EQ(readFile(target), "[S]\r\nK=2\r\n");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// saveAs also makes the copy the file's path, so the later save goes to the copy and leaves the
// original untouched.
TEST_F(IniFileTest, SaveAsWritesTheOtherFileAndAdoptsIt) {
  const fs::path file = write("[S]\r\nK=1\r\n");
  IniFile ini = IniFile::load(file);
  const fs::path copy = dir_ / "copia.ini";
  ini.saveAs(copy);
  EXPECT_EQ(ini.path(), copy);
  ini.write("S", "K", "2");
  ini.save();
  EXPECT_EQ(readFile(file), "[S]\r\nK=1\r\n");
  EXPECT_EQ(readFile(copy), "[S]\r\nK=2\r\n");
}

// A folder at the file's path fails on load. A missing parent folder only fails on save, and the
// message must name the file.
TEST_F(IniFileTest, FailuresRaiseInOutErrorNamingTheFile) {
  // A folder where the file should be cannot be read.
  fs::create_directory(dir_ / "pasta.ini");
  EXPECT_THROW(IniFile::load(dir_ / "pasta.ini"), EInOutError);

  IniFile ini = IniFile::load(dir_ / "sem-pasta" / "x.ini");
  ini.write("S", "K", "1");
  try {
    ini.save();
    FAIL() << "saving into a missing folder succeeded";
  } catch (const EInOutError& error) {
    EXPECT_NE(std::string(error.what()).find("x.ini"), std::string::npos) << error.what();
  }
}

// With a 1024-byte size limit, the 4096-byte value makes the write of the temporary file fail.
// SIGXFSZ is ignored so that the process gets an error instead of being killed, and the limit is
// restored before later checks write files.
TEST_F(IniFileTest, ASaveThatFailsMidwayLeavesTheFileAsItWas) {
  const std::string original = "[S]\r\nK=1\r\n";
  const fs::path file = write(original);
  IniFile ini = IniFile::load(file);
  ini.write("S", "K", std::string(4096, 'x'));

  // A file size limit makes the write of the temporary file fail (EFBIG).
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(ini.save(), EInOutError);
  ::setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(readFile(file), original);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"conf.ini"}) << "the temporary file is removed";
}

using zyn::test::DescriptorHog;

// Records every wait, and on the wait whose count equals releaseOnSleep frees the hog; with 0 it
// never releases, since the count is at least 1 after each push.
class ReleasingSleeper final : public Sleeper {
 public:
  ReleasingSleeper(DescriptorHog& hog, int releaseOnSleep) : hog_(hog), releaseOn_(releaseOnSleep) {}
  void sleepFor(std::chrono::milliseconds duration) override {
    slept_.push_back(duration);
    if (static_cast<int>(slept_.size()) == releaseOn_) hog_.release();
  }
  std::vector<std::chrono::milliseconds> slept_;

 private:
  DescriptorHog& hog_;
  int releaseOn_;
};

// In the first block the hog is freed on the second wait, so the third attempt succeeds after
// exactly two 500 ms waits. In the second block it is never freed: three attempts fail, and only
// two waits fall between them. Each block calls release again after load, so the descriptors are
// freed whatever the sleeper did.
TEST_F(IniFileTest, LoadRetriesATransientOpenFailureUpToTheBound) {
  const fs::path file = write("[S]\r\nK=1\r\n");
  {
    DescriptorHog hog;
    ReleasingSleeper sleeper(hog, 2);
    const IniFile ini =
        IniFile::load(file, {.attempts = 3, .interval = std::chrono::milliseconds(500), .sleeper = &sleeper});
    hog.release();
    EXPECT_EQ(ini.read("S", "K"), "1");
    EXPECT_EQ(sleeper.slept_, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500)));
  }
  {
    DescriptorHog hog;
    ReleasingSleeper sleeper(hog, 0);
    bool raised = false;
    try {
      IniFile::load(file, {.attempts = 3, .interval = std::chrono::milliseconds(10), .sleeper = &sleeper});
    } catch (const EInOutError&) {
      raised = true;
    }
    hog.release();
    EXPECT_TRUE(raised);
    EXPECT_EQ(sleeper.slept_.size(), 2u) << "three attempts, two waits between them";
  }
  {
    // A failure that waiting cannot mend is not retried.
    FakeSleeper sleeper;
    fs::create_directory(dir_ / "pasta.ini");
    EXPECT_THROW(IniFile::load(dir_ / "pasta.ini", {.attempts = 5, .sleeper = &sleeper}), EInOutError);
    EXPECT_EQ(sleeper.sleeps(), 0);
  }
}

}  // namespace
}  // namespace zyn
