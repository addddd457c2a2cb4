/*
 * Tests the loader of a key=value secrets file and its access-key helpers. Each fixture test
 * writes the file into a temporary folder with a chosen mode, then calls load, get, getOr,
 * checkAccessKey or writeSecret. It checks the result, or the text of the thrown Exception through
 * messageOf. The cases require refusing files that others can reach or that another user owns,
 * never echoing a secret in an error, reading names in any letter case with the first line of a
 * name winning, and rewriting only one line.
 */
#include "common/config/secrets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/core/exceptions.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::TempDir;

class SecretsFileTest : public ::testing::Test {
 protected:
  // Always writes to the same name, so each call replaces the last content, then sets the mode
  // explicitly because the tests depend on exact permission bits.
  fs::path write(std::string_view bytes, mode_t mode = 0600) {
    const fs::path file = dir_.write("segredos.conf", bytes);
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
    return file;
  }
  TempDir dir_;
};

// Returns the text of the first Exception the action throws, or a marker when it returns normally;
// other exception types pass through to the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.what();
  }
  return "(no exception)";
}

TEST_F(SecretsFileTest, RefusesAFileThatOthersCanReachAndNamesTheRequiredMode) {
  // Each mode gives group or others at least one bit; the message must carry the path and the
  // required 0600 but never the value.
  for (const mode_t mode : {0644, 0640, 0604, 0660, 0610, 0601}) {
    SCOPED_TRACE(mode);
    const fs::path file = write("FB_SENHA=s3nh4-X\n", mode);
    const std::string message = messageOf([&] { SecretsFile::load(file); });
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find("0600"), std::string::npos) << message;
    EXPECT_EQ(message.find("s3nh4-X"), std::string::npos) << message;
  }
  // The message also names the mode the file actually has.
  const fs::path file = write("FB_SENHA=segredo\n", 0644);
  EXPECT_NE(messageOf([&] { SecretsFile::load(file); }).find("0644"), std::string::npos);
}

TEST_F(SecretsFileTest, AcceptsAFileOnlyItsOwnerCanReach) {
  // A read-only owner mode counts as private too.
  for (const mode_t mode : {0600, 0400}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(SecretsFile::load(write("FB_SENHA=segredo\n", mode)).get("FB_SENHA"), "segredo");
  }
}

TEST_F(SecretsFileTest, RefusesAFileOfAnotherUser) {
  // Handing a file to another uid needs root; the message must carry the owner's uid.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const fs::path file = write("FB_SENHA=segredo\n");
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  const std::string message = messageOf([&] { SecretsFile::load(file); });
  EXPECT_NE(message.find(file.string()), std::string::npos) << message;
  EXPECT_NE(message.find("65534"), std::string::npos) << message;
}

TEST_F(SecretsFileTest, MissingFileIsAnInOutError) {
  EXPECT_THROW(SecretsFile::load(dir_ / "nao-existe.conf"), EInOutError);
}

TEST_F(SecretsFileTest, ReadsNamesWithoutRegardToCase) {
  // Mixes a byte-order mark, CRLF endings, # and ; comments, blank and space-only lines, padded
  // names and values, a repeated name, '=' inside a value, an empty value and a last line with no
  // line end.
  const SecretsFile secrets =
      SecretsFile::load(write("\xEF\xBB\xBF# senhas do servidor\r\n"
                              "; outra forma de comentário\r\n"
                              "\r\n"
                              "   \r\n"
                              "  FB_Senha  =  masterkey  \r\n"
                              "fb_senha=segunda\r\n"
                              "Token=abc=def==\r\n"
                              "Vazio=\r\n"
                              "Ação=sim"));
  // The first line of the name wins over the later one, and padding is trimmed on both sides.
  EXPECT_EQ(secrets.get("FB_SENHA"), "masterkey");
  // Only the first '=' splits the line.
  EXPECT_EQ(secrets.get("token"), "abc=def==");
  EXPECT_EQ(secrets.get("vazio"), "");
  EXPECT_EQ(secrets.get("AÇÃO"), "sim");
  EXPECT_EQ(secrets.get("# senhas do servidor"), std::nullopt);
  EXPECT_EQ(secrets.get("ausente"), std::nullopt);
  EXPECT_EQ(secrets.getOr("ausente", "padrão"), "padrão");
  // A present but empty value is returned as is, not replaced by the default.
  EXPECT_EQ(secrets.getOr("Vazio", "padrão"), "");
  EXPECT_EQ(secrets.getOr("fb_senha", "padrão"), "masterkey");
}

TEST_F(SecretsFileTest, ALineWithoutANameIsRefusedWithoutEchoingIt) {
  // A line with no '=' and one with an empty name are both refused; the message counts lines from
  // 1 but never quotes the line.
  for (const char* line : {"senha-sem-nome", "=senha-sem-nome"}) {
    SCOPED_TRACE(line);
    const fs::path file = write(std::string("# ok\nA=1\n") + line + "\n");
    const std::string message = messageOf([&] { SecretsFile::load(file); });
    EXPECT_NE(message.find("linha 3"), std::string::npos) << message;
    EXPECT_EQ(message.find("senha-sem-nome"), std::string::npos) << message;
  }
}

TEST(SecretsAccessKey, HashIsStandardPbkdf2Sha256) {
  // RFC 7914 section 11: PBKDF2-HMAC-SHA256("passwd", "salt", 1), first 32 bytes.
  EXPECT_EQ(SecretsFile::hashAccessKey("passwd", "salt", 1),
            "pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");
}

TEST_F(SecretsFileTest, ChecksAccessKeysAgainstTheStoredHash) {
  // The hash has the form pbkdf2-sha256$iterations$salt$hash; each call draws a fresh salt, so two
  // hashes of one key differ.
  const std::string made = SecretsFile::makeAccessKeyHash("chave certa");
  EXPECT_TRUE(made.starts_with("pbkdf2-sha256$" + std::to_string(SecretsFile::kAccessKeyIterations) + "$"));
  EXPECT_NE(made, SecretsFile::makeAccessKeyHash("chave certa")) << "each hash gets its own salt";

  const SecretsFile secrets =
      SecretsFile::load(write("admin=" + made + "\n" + "rapido=" +
                              SecretsFile::hashAccessKey("outra chave", "sal-de-teste", 1000) + "\n" +
                              "texto=chave em claro\n"
                              "truncado=pbkdf2-sha256$1000$c2Fs\n"));
  // Names match in any case, while the key must match exactly: a trailing space fails.
  EXPECT_TRUE(secrets.checkAccessKey("ADMIN", "chave certa"));
  EXPECT_FALSE(secrets.checkAccessKey("admin", "chave errada"));
  EXPECT_FALSE(secrets.checkAccessKey("admin", "chave certa "));
  EXPECT_TRUE(secrets.checkAccessKey("rapido", "outra chave")) << "the stored iteration count is used";
  EXPECT_FALSE(secrets.checkAccessKey("rapido", "chave certa"));
  EXPECT_FALSE(secrets.checkAccessKey("ausente", "chave certa"));

  // A stored value that is not a whole hash makes checkAccessKey throw, naming the entry but not
  // its value.
  for (const char* name : {"texto", "truncado"}) {
    SCOPED_TRACE(name);
    const std::string message = messageOf([&] { secrets.checkAccessKey(name, "x"); });
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_EQ(message.find("em claro"), std::string::npos) << message;
  }
}

// A new key for a user leaves every other line as it was, byte for byte,
// and the file as private as before.
TEST_F(SecretsFileTest, WritingASecretReplacesItsFirstLineOrAddsOne) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The first case rewrites the first matching line with the name as passed and no padding,
  // leaving the later duplicate and the CRLF endings alone.
  const Case cases[] = {
      {"replaces the first line of the name, ignoring case",
       "# chaves\r\nFB_SENHA=x\r\n  accesskey.Joao = velho\r\nAccessKey.joao=segundo\r\n",
       "# chaves\r\nFB_SENHA=x\r\nAccessKey.joao=novo\r\nAccessKey.joao=segundo\r\n"},
      {"adds a line at the end", "FB_SENHA=x\n", "FB_SENHA=x\nAccessKey.joao=novo\n"},
      {"ends an unended last line first", "FB_SENHA=x", "FB_SENHA=x\nAccessKey.joao=novo\n"},
      {"keeps a byte-order mark",
       "\xEF\xBB\xBF"
       "AccessKey.joao=velho\n",
       "\xEF\xBB\xBF"
       "AccessKey.joao=novo\n"},
      {"skips comments that look like the name", ";AccessKey.joao=x\n",
       ";AccessKey.joao=x\nAccessKey.joao=novo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.before);
    SecretsFile::writeSecret(file, "AccessKey.joao", "novo");
    EXPECT_EQ(zyn::test::readFile(file), c.after);
    EXPECT_EQ(SecretsFile::load(file).get("ACCESSKEY.JOAO"), "novo");
  }

  // A new file is private; a file load refuses is not written.
  const fs::path created = dir_ / "novo.secrets";
  // A file that does not exist yet is created holding only the new line, readable and writable by
  // its owner alone.
  SecretsFile::writeSecret(created, "AccessKey.admin", "h");
  EXPECT_EQ(fs::status(created).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(zyn::test::readFile(created), "AccessKey.admin=h\n");
  const fs::path open = write("FB_SENHA=x\n", 0644);
  // A file whose mode load refuses is left untouched by writeSecret, which throws instead.
  EXPECT_THROW(SecretsFile::writeSecret(open, "AccessKey.joao", "novo"), Exception);
  EXPECT_EQ(zyn::test::readFile(open), "FB_SENHA=x\n");
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);

  // Empty names, names holding '=' or a line break or starting with a space or '#', and values
  // holding a line break or starting with a space are all refused, leaving the file as it was.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"", "v"}, {"a=b", "v"}, {" a", "v"}, {"#a", "v"}, {"a\nb", "v"}, {"a", "v\nb=c"}, {"a", " v"}})
    EXPECT_THROW(SecretsFile::writeSecret(created, name, value), Exception) << name << "=" << value;
  EXPECT_EQ(zyn::test::readFile(created), "AccessKey.admin=h\n");
}

TEST(SecretsAccessKey, NewKeysAreDistinctAndNeedNoQuoting) {
  // A new key is 32 characters from the URL-safe base64 alphabet, so it can stand in the file
  // unquoted; two calls give different keys.
  const std::string a = SecretsFile::makeAccessKey();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
      << a;
  EXPECT_NE(a, SecretsFile::makeAccessKey());
}

}  // namespace
}  // namespace zyn
