#include "common/text/hashes.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "common/zip_declarado.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::readFile;
using zyn::test::TempDir;

// Expected digests were taken with md5sum at the time the test was written.
TEST(HashMD5Str, HashesTheWindows1252BytesOfTheText) {
  struct Case {
    std::string_view text;
    std::string_view md5;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"é", "3406877694691ddd1dfb0aca54681407"},  // printf '\xe9' | md5sum
      // Characters outside the code page hash as "?": printf 'a?b' | md5sum.
      {"a→b", "0166d849f21a9d699d896ea2a79a375f"},
      {"a😀b", "0166d849f21a9d699d896ea2a79a375f"},
  };
  for (const Case& c : cases) EXPECT_EQ(HashMD5Str(c.text), c.md5) << c.text;
}

TEST(HashMD5File, AllThreeNamesHashTheFileBytes) {
  TempDir dir;
  // printf 'Conte\xc3\xbado' | md5sum: the file's own bytes, never re-encoded.
  const fs::path file = dir.write("f.txt", "Conteúdo");
  EXPECT_EQ(HashMD5File(file), "e25f5ab3957dd0197120e5be89e46c55");
  EXPECT_EQ(HashMD5FileIgualOrvel(file), "e25f5ab3957dd0197120e5be89e46c55");
  EXPECT_EQ(MashMD5OrvelENivra(file), "e25f5ab3957dd0197120e5be89e46c55");
  EXPECT_THROW(HashMD5File(dir / "missing.txt"), EInOutError);
}

TEST(HashMD5Stream, HashesFromTheStartAndLeavesTheStreamAtItsEnd) {
  std::stringstream stream("abc");
  stream.seekg(2);
  EXPECT_EQ(HashMD5Stream(stream), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(stream.tellg(), 3);
  // A stream already read to its end is hashed again whole.
  EXPECT_EQ(HashMD5Stream(stream), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Base64Files, EveryByteRoundTripsThroughAFile) {
  TempDir dir;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = ArqToBase64(dir.write("in.bin", all));
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(text.back(), '=');

  dir.write("out.bin", std::string(1000, 'x'));  // truncated, not overwritten in place
  Base64ToArq(text, dir / "out.bin");
  EXPECT_EQ(readFile(dir / "out.bin"), all);
}

TEST(Base64Files, StandardAlphabetWithPaddingAndLineBreaksSkipped) {
  EXPECT_EQ(base64Encode("abcd"), "YWJjZA==");
  EXPECT_EQ(base64Encode("\xFB\xFF"), "+/8=");
  EXPECT_EQ(base64Decode("YWJj\r\nZA=="), "abcd");
  EXPECT_EQ(base64Decode(""), "");
  EXPECT_EQ(base64Encode(""), "");
}

// One decoder serves every Base64 text the server reads, so each character it
// lets through unchecked would reach payloads, ciphers and credentials alike.
TEST(Base64Decode, RefusesEveryCharacterOutsideTheAlphabetPaddingAndBlanks) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> bytes;  // none: EArchiveError
  } cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"+/8=", "\xFB\xFF"},
      {" QU\tJD\r\nQUJD \n", "ABCABC"},  // blanks and line breaks anywhere
      {"QQ==\r\n", "A"},
      {"", ""},
      {" \r\n", ""},
      // "-" used to end the data silently, dropping what followed.
      {"QUJD-AAAA", std::nullopt},
      {"-", std::nullopt},
      {"QUJ-", std::nullopt},
      // The URL-safe alphabet and other punctuation are not the standard one.
      {"QUJ_", std::nullopt},
      {"QUJ.", std::nullopt},
      {"QU\fJD", std::nullopt},
      {"QU\vJD", std::nullopt},
      {std::string_view("QU\0JD", 5), std::nullopt},
      {"QUJD\xC3\xA9", std::nullopt},
      // Padding only completes the last group of four.
      {"QQ", std::nullopt},
      {"QUI", std::nullopt},
      {"QQ=", std::nullopt},
      {"Q===", std::nullopt},
      {"=QUJD", std::nullopt},
      {"QUJD=", std::nullopt},
      {"QQ=Q", std::nullopt},
      {"QQ==QUJD", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    if (c.bytes) {
      EXPECT_EQ(base64Decode(c.text), *c.bytes);
    } else {
      EXPECT_THROW(base64Decode(c.text), EArchiveError);
    }
  }
}

TEST(Base64Files, MalformedTextRaisesAndWritesNothing) {
  TempDir dir;
  for (const std::string_view bad : {"YW@j", "YQ==YQ==", "é"}) {
    EXPECT_THROW(Base64ToArq(bad, dir / "out.bin"), EArchiveError) << bad;
    EXPECT_FALSE(fs::exists(dir / "out.bin")) << bad;
  }
  EXPECT_THROW(ArqToBase64(dir / "missing.bin"), EInOutError);
  EXPECT_THROW(Base64ToArq("YQ==", dir / "no-folder" / "out.bin"), EInOutError);
}

// An archive written with libzip, so that names the zip tool would never
// store ("../x", absolute paths) can be tried.
std::string makeZip(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path file = dir / "made-by-libzip.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // Stored, not deflated, so that a test can damage the data in place.
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
      throw std::runtime_error("zip_file_add failed: " + name);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  std::string bytes = readFile(file);
  fs::remove(file);
  return bytes;
}

class Base64ZipToArqTest : public ::testing::Test {
 protected:
  // Far above what these tests extract.
  static constexpr size_t kLimite = 1 << 20;

  void SetUp() override { fs::create_directory(out()); }
  fs::path out() const { return dir_ / "out"; }
  fs::path target() const { return out() / "pacote.zip"; }
  fs::path temporary() const { return out() / "pacote.tmp"; }

  TempDir dir_;
};

TEST_F(Base64ZipToArqTest, ExtractsAnArchiveOfTheZipToolWithItsFolders) {
  const fs::path source = dir_ / "source";
  fs::create_directories(source / "sub");
  zyn::test::TempDir scratch;
  const std::string binary("\x00\x01\xFF zip", 7);
  fs::copy_file(scratch.write("a.txt", "primeiro arquivo\r\n"), source / "a.txt");
  fs::copy_file(scratch.write("b.bin", binary), source / "sub" / "b.bin");
  const fs::path archive = dir_ / "archive.zip";
  const auto zipped =
      zyn::test::runChild({"env", "-C", source.string(), "zip", "-q", "-r", archive.string(), "."});
  ASSERT_EQ(zipped.exitCode, 0) << zipped.output;

  Base64ZipToArq(ArqToBase64(archive), target(), kLimite);

  EXPECT_EQ(readFile(out() / "a.txt"), "primeiro arquivo\r\n");
  EXPECT_EQ(readFile(out() / "sub" / "b.bin"), binary);
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_FALSE(fs::exists(target()));  // the name only names the temporary file
}

TEST_F(Base64ZipToArqTest, RefusesNamesThatLeaveTheFolderAndWritesNothing) {
  TempDir outside;
  const std::string absolute = (outside / "x").string();
  // Any ".." is refused, even one that would come back inside.
  const std::vector<std::string> names = {"../x", absolute,        "sub/../../x", "..\\x",
                                          "C:/x", "sub/./../../x", "a/../b.txt"};
  for (const std::string& name : names) {
    const std::string base64 = base64Encode(makeZip(dir_, {{"ok.txt", "safe"}, {name, "evil"}}));
    EXPECT_THROW(Base64ZipToArq(base64, target(), kLimite), EArchiveError) << name;
    EXPECT_FALSE(fs::exists(dir_ / "x")) << name;
    EXPECT_FALSE(fs::exists(outside / "x")) << name;
    EXPECT_FALSE(fs::exists(out() / "ok.txt")) << name;  // refused before any entry is written
    EXPECT_FALSE(fs::exists(temporary())) << name;
  }
}

TEST_F(Base64ZipToArqTest, WindowsSeparatorsAndDotFoldersStayInside) {
  const std::string base64 = base64Encode(makeZip(dir_, {{"./c.txt", "c"}, {"d\\e.txt", "e"}}));
  Base64ZipToArq(base64, target(), kLimite);
  EXPECT_EQ(readFile(out() / "c.txt"), "c");
  EXPECT_EQ(readFile(out() / "d" / "e.txt"), "e");
}

TEST_F(Base64ZipToArqTest, DamagedArchiveRaisesAndTheTemporaryFileIsGone) {
  const std::string whole = makeZip(dir_, {{"a.txt", std::string(5000, 'a')}});
  const std::string damaged[] = {
      "PK\x03\x04 not really an archive",
      whole.substr(0, whole.size() / 2),  // cut short: no central directory
  };
  for (const std::string& bytes : damaged) {
    EXPECT_THROW(Base64ZipToArq(base64Encode(bytes), target(), kLimite), EArchiveError);
    EXPECT_FALSE(fs::exists(temporary()));
  }
  // Data whose checksum no longer matches fails while the entry is read, and
  // the half-written entry is not left looking like a good one.
  std::string corrupted = whole;
  const size_t data = corrupted.find(std::string(30, 'a'));
  ASSERT_NE(data, std::string::npos);
  corrupted[data + 10] = 'b';
  EXPECT_THROW(Base64ZipToArq(base64Encode(corrupted), target(), kLimite), EArchiveError);
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_FALSE(fs::exists(out() / "a.txt"));
  EXPECT_THROW(Base64ZipToArq("@@@@", target(), kLimite), EArchiveError);
  EXPECT_THROW(Base64ZipToArq(base64Encode(whole), dir_ / "no-folder" / "p.zip", kLimite), EInOutError);
}

// The bound counts every entry: an archive that declares more is refused
// before anything is written, and one whose sizes lie is cut while it
// inflates, taking the files it wrote with it.
TEST_F(Base64ZipToArqTest, ArchivesPastTheCallersBoundWriteNothing) {
  constexpr size_t kBound = 64 * 1024;
  const std::string zip =
      makeZip(dir_, {{"a.txt", std::string(kBound / 2, 'a')}, {"b.bin", std::string(kBound / 2 + 1, '\0')}});
  const struct {
    const char* what;
    std::string zip;
  } cases[] = {
      {"the entries declare one byte past the bound", zip},
      {"b.bin declares 10 bytes", test::declaraTamanho(zip, "b.bin", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Base64ZipToArq(base64Encode(c.zip), target(), kBound);
      ADD_FAILURE() << "extracted past the bound";
    } catch (const EArchiveError& e) {
      EXPECT_STREQ(e.what(), "Arquivo ZIP recusado: as entradas passam de 65536 bytes descompactadas");
    }
    EXPECT_FALSE(fs::exists(out() / "a.txt"));
    EXPECT_FALSE(fs::exists(out() / "b.bin"));
    EXPECT_FALSE(fs::exists(temporary()));
  }
  Base64ZipToArq(base64Encode(zip), target(), kBound + 1);
  EXPECT_EQ(fs::file_size(out() / "b.bin"), kBound / 2 + 1);
}

}  // namespace
}  // namespace zyn
