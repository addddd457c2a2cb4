#include "common/text/string_ciphers.h"

#include <gtest/gtest.h>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

// The RC4 key of the default passphrase, worked out with the command line:
//   printf '\x51\x00\x54\x00\x34\x00\x40' | openssl dgst -sha1 -binary | head -c 5 | xxd -p
// gives 215b4cf1a3 (SHA-1 of the first 7 bytes of "QT4@262" in UTF-16LE),
// followed by 11 zero bytes.
constexpr std::string_view kDefaultKeyHex = "215b4cf1a30000000000000000000000";

// The OpenSSL command line enciphers the same bytes on its own. The input goes
// through a file: a large input on a pipe would stall the child's output.
std::string opensslRc4Base64(std::string_view win1252Bytes) {
  const zyn::test::TempDir dir;
  const auto input = dir.write("plain.bin", win1252Bytes);
  const auto result =
      zyn::test::runChild({"openssl", "enc", "-rc4", "-provider", "legacy", "-provider", "default", "-K",
                           std::string(kDefaultKeyHex), "-nosalt", "-a", "-A", "-in", input.string()});
  if (result.exitCode != 0) throw std::runtime_error("openssl failed: " + result.output);
  return std::string(trim(result.output));
}

TEST(CryptString, MatchesTheKeyTheWindowsProgramsDerive) {
  // printf 'Senha do certificado: a\xe7\xe3o 2024' | openssl enc -rc4
  //   -provider legacy -provider default -K 215b4cf1a30000000000000000000000
  //   -nosalt | base64 -w0
  constexpr std::string_view kEnciphered = "jAfqlEWFn1g4QtUdPbOpsADTlGOyo6M2uPadTPIDWQ==";
  EXPECT_EQ(CryptString("Senha do certificado: ação 2024", true), kEnciphered);
  EXPECT_EQ(CryptString(kEnciphered, false), "Senha do certificado: ação 2024");
}

TEST(CryptString, TextsLongerThanOneWorkingBlockAreOneCipherStream) {
  std::string text;
  while (text.size() < 1024 * 1024 + 300 * 1024) text += "Certificado A1 ação nº ";
  const std::string enciphered = CryptString(text, true);
  EXPECT_EQ(enciphered, opensslRc4Base64(toWin1252(text)));
  EXPECT_EQ(CryptString(enciphered, false), text);
}

TEST(CryptString, EmptyTextOtherPassphrasesAndBadInput) {
  EXPECT_EQ(CryptString("", true), "");
  EXPECT_EQ(CryptString("", false), "");

  const std::string other = CryptString("segredo", true, "Outra#Frase");
  EXPECT_NE(other, CryptString("segredo", true));
  EXPECT_EQ(CryptString(other, false, "Outra#Frase"), "segredo");

  // Only Windows-1252 text survives, as on the Windows side.
  EXPECT_EQ(CryptString(CryptString("a→b", true), false), "a?b");
  EXPECT_THROW(CryptString("not base64!", false), EArchiveError);
  // A stray "-" used to cut the cipher text short and decipher the rest into
  // a wrong text instead of failing.
  std::string cut = CryptString("segredo guardado", true);
  cut.insert(8, "-");
  EXPECT_THROW(CryptString(cut, false), EArchiveError);
}

// The scrambled values the programs keep were made with a shift of 3; this
// pins the form so that a change of the constant cannot pass unnoticed.
TEST(Scramblers, ReverseAndShiftAlternately) {
  static_assert(kScrambleShift == 3);
  EXPECT_EQ(fCriptografa("abc"), "f_d");  // c+3, b-3, a+3
  EXPECT_EQ(fCriptografa("abcd"), "g`e^");
  EXPECT_EQ(fDescriptografa("f_d"), "abc");
  EXPECT_EQ(fDescriptografaSimples("g`e^"), "abcd");
  EXPECT_EQ(fCriptografa(""), "");
  EXPECT_EQ(fDescriptografa(""), "");
}

const std::string_view kTexts[] = {
    "",          "x",           "ab", "abc", "SYSDBA@masterkey",    "ação é 7",
    "12345678a", "€ “aspas” …", "😀x", "a😀",  "\x7F\x01 ~ \xC2\x80",
};

TEST(Scramblers, UnscrambleUndoesScrambleForEveryText) {
  for (const std::string_view text : kTexts) {
    EXPECT_EQ(fDescriptografa(fCriptografa(text)), text) << text;
    EXPECT_EQ(fDescriptografaSimples(fCriptografa(text)), text) << text;
  }
}

TEST(Scramblers, CodedFormsAreInverseForCodesZeroToEight) {
  for (int code = 0; code <= 8; ++code)
    for (const std::string_view text : kTexts)
      EXPECT_EQ(fDescriptografaCod(code, fCriptografaCod(code, text)), text)
          << "code " << code << " text " << text;
  EXPECT_EQ(fCriptografaCod(8, "abcdef"), fCriptografaCod(0, "abcdef"));
  EXPECT_EQ(fCriptografaCod(15, "abcde"), fCriptografaCod(7, "abcde"));
}

TEST(Scramblers, EvenLengthHoldsTheLastCharacterUntilTheLastPass) {
  // Odd length: code + 1 whole passes.
  EXPECT_EQ(fCriptografaCod(1, "abc"), fCriptografa(fCriptografa("abc")));
  // Even length: the earlier passes leave "d" out; it joins for the last one.
  EXPECT_EQ(fCriptografaCod(1, "abcd"), fCriptografa(fCriptografa("abc") + "d"));
  EXPECT_EQ(fCriptografaCod(0, "abcd"), fCriptografa("abcd"));
}

TEST(Scramblers, NegativeCodesRunNoPass) {
  EXPECT_EQ(fCriptografaCod(-1, "abc"), "abc");
  EXPECT_EQ(fCriptografaCod(-1, "abcd"), "abc");  // the held-back character never returns
  EXPECT_EQ(fDescriptografaCod(-3, "abcd"), "abcd");
  // -8 modulo 8 is 0: one pass, as code 0.
  EXPECT_EQ(fCriptografaCod(-8, "abcd"), fCriptografaCod(0, "abcd"));
}

}  // namespace
}  // namespace zyn
