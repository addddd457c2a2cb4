/*
 * Checks the general helpers of util_geral by comparing fixed inputs with expected outputs. Most
 * tests loop over tables of cases under SCOPED_TRACE, so a failure names its input. Time-dependent
 * rules take a FakeClock and random draws take a seeded engine, so their results repeat. File and
 * network helpers run against a TempDir and a local LoopbackServer. Dialog helpers run without a
 * screen: each logs one line through a callback and returns the result of its default button.
 */
#include "common/text/util_geral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/ini_file.h"
#include "common/net/http_client.h"
#include "common/text/text.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

TEST(UtilGeral, MembershipOfIntegersTextsAndUnsigned) {
  EXPECT_TRUE(fIn(3, {1, 2, 3}));
  EXPECT_FALSE(fIn(4, {1, 2, 3}));
  EXPECT_FALSE(fIn(1, std::initializer_list<int>{}));
  EXPECT_TRUE(InIntegerUnificado(2, {1, 2, 3}));
  const std::vector<int> codes{10, 20};
  EXPECT_TRUE(fIn(20, codes));
  EXPECT_FALSE(InIntegerUnificado(30, codes));

  EXPECT_TRUE(fIn("PR", {"SP", "PR"}));
  EXPECT_FALSE(fIn("pr", {"SP", "PR"}));  // letter case counts
  const std::vector<std::string> states{"SP", "PR"};
  EXPECT_TRUE(fIn(std::string("SP"), states));

  // A value above INT32_MAX checks that unsigned members are found as given.
  EXPECT_TRUE(fIn(uint32_t{4000000000u}, {1u, 4000000000u}));
  EXPECT_FALSE(fIn(uint32_t{5}, {1u, 4000000000u}));
}

struct PadCase {
  std::string text;
  int size;
  char32_t fill;
  std::string left, right;
};

TEST(UtilGeral, PaddingCutsToSizeInCharacters) {
  // When the text is longer than the size, both pads cut it: the left pad keeps the last
  // characters and the right pad keeps the first. Size counts characters, not bytes, so José to 3
  // gives osé and Jos. A multibyte fill such as ç is repeated as one character each time.
  const std::vector<PadCase> cases = {
      {"12345", 3, U'0', "345", "123"},   {"ab", 4, U' ', "  ab", "ab  "}, {"7", 3, U'0', "007", "700"},
      {"", 2, U'*', "**", "**"},          {"abc", 0, U'0', "", ""},        {"José", 3, U'0', "osé", "Jos"},
      {"ção", 5, U'ç', "ççção", "çãoçç"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " to " + std::to_string(c.size));
    EXPECT_EQ(fPreencheEsquerdaDWZYN(c.text, c.size, c.fill), c.left);
    EXPECT_EQ(fPreencheDireitaDWZYN(c.text, c.size, c.fill), c.right);
  }
}

TEST(UtilGeral, SpecialCharactersGoUnlessKept) {
  EXPECT_EQ(fEliminaCaracteresEspeciais("a-b.c/d", {"-"}), "a-bcd");
  EXPECT_EQ(fEliminaCaracteresEspeciais("a-b.c/d"), "abcd");
  // With nothing kept, every listed punctuation mark goes, including the Latin-1 symbols at the
  // end.
  EXPECT_EQ(fEliminaCaracteresEspeciais("\"#$%&'()*,-./:;@\\_`|ª°´º"), "");
  EXPECT_EQ(fEliminaCaracteresEspeciais("Nº 12; R. São João", {"º", ";"}), "Nº 12; R São João");
  // Letters, blanks and characters beyond Latin-1 always stay.
  EXPECT_EQ(fEliminaCaracteresEspeciais("ação → €!?"), "ação → €!?");
  // A lone lead byte that forms no character stays as it is, while the hyphen after it is still
  // removed.
  EXPECT_EQ(fEliminaCaracteresEspeciais("a\xC3-b"),
            "a\xC3"
            "b");  // malformed byte kept
}

TEST(UtilGeral, AccentsBecomePlainLetters) {
  EXPECT_EQ(fTiraAcentos("áéíóú ÁÉÍÓÚ çÇ ãõ ÃÕ âêô ÂÊÔ àèìòù ÀÈÌÒÙ º°ª äÄöÖ"),
            "aeiou AEIOU cC ao AO aeo AEO aeiou AEIOU ooa aAoO");
  // Only the mapped accents change. Characters outside that set, such as ü, ñ and the long dash,
  // pass through.
  EXPECT_EQ(fTiraAcentos("Nº 1 – São Paulo ü ñ"), "No 1 – Sao Paulo ü ñ");
}

TEST(UtilGeral, CharacterFilters) {
  EXPECT_EQ(fSohNumeros("12.345.678/0001-90"), "12345678000190");
  // ½ is not taken as a digit, so only the ASCII digits remain.
  EXPECT_EQ(fRetornaSoNumeros("(41) 9 ½ 8765-4321"), "41987654321");
  // ã is dropped along with the blank, the hyphen and the digits, so only unaccented letters are
  // kept.
  EXPECT_EQ(fSohLetras("São Paulo-SP 2024"), "SoPauloSP");
  EXPECT_EQ(CleanTags("<send>ok<abort> fim<send>"), "ok fim");
  // The uppercase tag stays, so tag matching is case sensitive.
  EXPECT_EQ(CleanTags("<SEND>"), "<SEND>");
}

TEST(UtilGeral, CountCharsCountsOneCharacterOnly) {
  // The second argument must be exactly one character. A multibyte ç counts as one, while a
  // two-character or empty argument counts nothing.
  EXPECT_EQ(CountChars("a;b;;c", ";"), 3);
  EXPECT_EQ(CountChars("ação çç", "ç"), 3);
  EXPECT_EQ(CountChars("a;b", ";;"), 0);
  EXPECT_EQ(CountChars("a;b", ""), 0);
  EXPECT_EQ(CountChars("dd/mm/yyyy", "y"), 4);
}

TEST(UtilGeral, RetornaValorReadsEitherDecimalSeparator) {
  // Either a comma or a point is the decimal separator. Blanks around the number, a plus sign and
  // an exponent are accepted. Text with both separators, trailing letters, inf, nan or no number
  // at all gives 0 instead of raising.
  const std::vector<std::pair<std::string, double>> cases = {
      {"1.5", 1.5}, {"1,5", 1.5}, {"  -2,25 ", -2.25}, {"10", 10.0}, {"+3", 3.0},  {"1e3", 1000.0},
      {"", 0.0},    {"abc", 0.0}, {"1.234,5", 0},      {"12a", 0.0}, {"inf", 0.0}, {"nan", 0.0},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_DOUBLE_EQ(fRetornaValor(text), expected);
  }
}

TEST(UtilGeral, IifPicksByCondition) {
  EXPECT_EQ(iif(true, 1, 2), 1);
  EXPECT_EQ(iif(false, std::string("a"), "b"), "b");
  EXPECT_DOUBLE_EQ(iif(false, 1, 2.5), 2.5);
  EXPECT_EQ(fTrueFalse(true), "TRUE");
  EXPECT_EQ(fTrueFalse(false), "FALSE");
}

TEST(UtilGeral, SqlLiterals) {
  // Money is written with a point and six decimals, so 1234.5 becomes 1234.500000.
  EXPECT_EQ(FBFormataValor(Money::parse("1234.5").value()), "1234.500000");
  EXPECT_EQ(FBFormataValor(Money::parse("-1234567.0001").value()), "-1234567.000100");
  EXPECT_EQ(FBFormataValor(Money{}), "0.000000");
  // Blank or empty text becomes the SQL word null. Other text is quoted, with each single quote
  // inside doubled.
  EXPECT_EQ(FBStringQuotedOrNull("   "), "null");
  EXPECT_EQ(FBStringQuotedOrNull(""), "null");
  EXPECT_EQ(FBStringQuotedOrNull("d'Ávila"), "'d''Ávila'");
  // Zero is taken as no value and becomes null. A value beyond 32 bits comes back whole.
  EXPECT_EQ(FBIntToStrOrNull(0), "null");
  EXPECT_EQ(FBIntToStrOrNull(-15), "-15");
  EXPECT_EQ(FBIntToStrOrNull(9876543210), "9876543210");
}

struct ExplodeCase {
  std::string text, separator, enclosing;
  std::vector<std::string> fields;
};

TEST(UtilGeral, ExplodeKeepsSeparatorsInsideEnclosedFields) {
  // Empty text gives no fields, but a trailing separator gives a final empty field. An enclosing
  // character protects separators inside its field and stays in the field's text.
  const std::vector<ExplodeCase> cases = {
      {"", ";", "'", {}},
      {"a;;b", ";", "'", {"a", "", "b"}},
      {"a;", ";", "", {"a", ""}},
      {"a;'b;c';d", ";", "'", {"a", "'b;c'", "d"}},
      {"a;'b;c';d", ";", "", {"a", "'b", "c'", "d"}},
      {"\"x,y\",\"z\"", ",", "\"", {"\"x,y\"", "\"z\""}},
      // An unclosed field swallows the rest of the text.
      {"'a;b;c", ";", "'", {"'a;b;c"}},
      // A separator of more than one character never matches.
      {"a;b", ";;", "", {"a;b"}},
      {"ação|é", "|", "", {"ação", "é"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + c.separator + " enclosed by " + c.enclosing);
    EXPECT_EQ(fExplode(c.text, c.separator, c.enclosing), c.fields);
  }
}

TEST(UtilGeral, StrToDateFormatReadsPartsByFormatLetters) {
  const LocalDateTime fallback = makeDateTime(2000, 1, 1);
  // The format letters work in either case, and a format without separators reads parts by their
  // widths.
  EXPECT_EQ(StrToDateFormat("31/12/2024", "dd/mm/yyyy"), makeDateTime(2024, 12, 31));
  EXPECT_EQ(StrToDateFormat("20240229", "YYYYMMDD"), makeDateTime(2024, 2, 29));
  EXPECT_EQ(StrToDateFormat("2024-03-05", "yyyy-mm-dd", fallback), makeDateTime(2024, 3, 5));
  // An impossible date, such as day 31 of February or day 0, returns the fallback when one is
  // given.
  EXPECT_EQ(StrToDateFormat("31/02/2024", "dd/mm/yyyy", fallback), fallback);
  EXPECT_EQ(StrToDateFormat("00/01/2024", "dd/mm/yyyy", fallback), fallback);
}

TEST(UtilGeral, StrToDateFormatRaisesConvertError) {
  const LocalDateTime fallback = makeDateTime(2000, 1, 1);
  // An invalid date raises only without a fallback; a part that is no
  // integer raises always.
  EXPECT_THROW(StrToDateFormat("31/02/2024", "dd/mm/yyyy"), EConvertError);
  // A part that is not an integer, a part missing from the text, or a format without a year raises
  // even when a fallback is given.
  EXPECT_THROW(StrToDateFormat("3x/12/2024", "dd/mm/yyyy", fallback), EConvertError);
  EXPECT_THROW(StrToDateFormat("31/12/", "dd/mm/yyyy", fallback), EConvertError);
  EXPECT_THROW(StrToDateFormat("31/12", "dd/mm", fallback), EConvertError);  // no year
  try {
    StrToDateFormat("ab/12/2024", "dd/mm/yyyy");
    FAIL();
  } catch (const EConvertError& e) {
    // Only the failing part is quoted, in the same wording as parseWholeInteger's error.
    EXPECT_STREQ(e.what(), "'ab' is not a valid integer value");
    EXPECT_EQ(e.className(), "EConvertError");
  }
}

TEST(UtilGeral, LastDayOfMonth) {
  // Leap years follow the century rule, so 1900 has 28 days in February and 2000 has 29. Months
  // outside 1 to 12 give 0 rather than raising.
  const std::vector<std::tuple<int, int, int>> cases = {
      {1, 2024, 31}, {4, 2024, 30},  {2, 2024, 29}, {2, 2023, 28}, {2, 1900, 28},
      {2, 2000, 29}, {12, 2024, 31}, {13, 2024, 0}, {0, 2024, 0},
  };
  for (const auto& [month, year, days] : cases) {
    SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(year));
    EXPECT_EQ(GetUltimoDiaMes(month, year), days);
  }
}

TEST(UtilGeral, OfficeHoursRunFromSixToTwenty) {
  // Office hours run from 6:00 inclusive to 20:00 exclusive, so 5:59:59 and 20:00 both count as
  // outside.
  FakeClock clock(makeDateTime(2024, 5, 10, 5, 59, 59));
  EXPECT_TRUE(foraDoExpediente(clock));
  clock.set(makeDateTime(2024, 5, 10, 6, 0));
  EXPECT_FALSE(foraDoExpediente(clock));
  clock.set(makeDateTime(2024, 5, 10, 19, 59, 59));
  EXPECT_FALSE(foraDoExpediente(clock));
  clock.set(makeDateTime(2024, 5, 10, 20, 0));
  EXPECT_TRUE(foraDoExpediente(clock));
}

struct OnceADayCase {
  int day, hour, minute;
  bool due;
};

TEST(UtilGeral, OnceADayWorkIsDueFromTheClientsHourAndDrawnMinute) {
  // Client 1237: digit 7, so from 15:00 on even days and from 10:00 on odd
  // days, in the part of each hour from minute 30 on.
  const std::vector<OnceADayCase> cases = {
      {10, 15, 30, true}, {10, 16, 45, true}, {10, 15, 29, false}, {10, 16, 10, false}, {10, 14, 59, false},
      {10, 23, 59, true}, {11, 10, 30, true}, {11, 11, 45, true},  {11, 9, 59, false},  {11, 10, 29, false},
  };
  // The minute is passed in, here 30, so no random draw decides the result. Day 10 at 16:10 is
  // past 15:00 but before minute 30 of its hour, so it is not due. 23:59 is still due, so the
  // window lasts until midnight.
  FakeClock clock(makeDateTime(2024, 5, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE("day " + std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute));
    clock.set(makeDateTime(2024, 5, c.day, c.hour, c.minute));
    EXPECT_EQ(getDeveRodarProcesso1xDia(0, 1237, "", clock, 30), c.due);
  }
}

TEST(UtilGeral, OnceADayDigitZeroAndOtherModes) {
  FakeClock clock(makeDateTime(2024, 5, 10, 8, 1));
  // Client 1230 ends in 0 and the minute is 1. On even day 10 the work is due at 8:01. On odd day
  // 11, 16:59 is not due and 17:01 is.
  EXPECT_TRUE(getDeveRodarProcesso1xDia(0, 1230, "", clock, 1));
  clock.set(makeDateTime(2024, 5, 11, 16, 59));
  EXPECT_FALSE(getDeveRodarProcesso1xDia(0, 1230, "", clock, 1));
  clock.set(makeDateTime(2024, 5, 11, 17, 1));
  EXPECT_TRUE(getDeveRodarProcesso1xDia(0, 1230, "", clock, 1));

  clock.set(makeDateTime(2024, 5, 11, 9, 42));
  // Mode 1 starts from the time given as text: at 9:42 the work is due from 09:00 but not from
  // 10:00. Mode 2 is not due even at the exact time passed.
  EXPECT_TRUE(getDeveRodarProcesso1xDia(1, 1237, "09:00", clock, 30));
  EXPECT_FALSE(getDeveRodarProcesso1xDia(1, 1237, "10:00", clock, 30));
  EXPECT_FALSE(getDeveRodarProcesso1xDia(2, 1237, "09:42", clock, 30));
}

TEST(UtilGeral, DrawnMinuteLiesInOneToFiftyNine) {
  // The fixed seed makes the 5000 draws repeatable. Reaching both 1 and 59 shows that the range is
  // 1 to 59 inclusive and never 0.
  std::mt19937 rng(12345);
  int lowest = 60, highest = 0;
  for (int i = 0; i < 5000; ++i) {
    const int minute = drawMinutoSorteio(rng);
    lowest = std::min(lowest, minute);
    highest = std::max(highest, minute);
  }
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, 59);
  // Without an engine only the range of the draw can be checked.
  const int drawn = drawMinutoSorteio();
  EXPECT_GE(drawn, 1);
  EXPECT_LE(drawn, 59);
}

TEST(UtilGeral, DirBarraAddsOneTrailingSlash) {
  EXPECT_EQ(fDirBarra("/srv/zyn"), "/srv/zyn/");
  EXPECT_EQ(fDirBarra("/srv/zyn/"), "/srv/zyn/");
  // Empty text stays empty rather than becoming a lone slash.
  EXPECT_EQ(fDirBarra(""), "");
}

TEST(UtilGeral, ValueHoldersKeepNameAndValue) {
  TValueString entry("REGISTRO", "erro");
  entry.setValue("outro erro");
  EXPECT_EQ(entry.getName(), "REGISTRO");
  EXPECT_EQ(entry.getValue(), "outro erro");

  // TValueVar holds a variant, set here to int64_t and then to monostate, the empty alternative.
  TValueVar var("CODIGO", int64_t{18851});
  EXPECT_EQ(std::get<int64_t>(var.getValue()), 18851);
  var.setValue(std::monostate{});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(var.getValue()));

  // A text holder whose value was set through its base reads back as text.
  const std::vector<std::pair<TValorVariant, std::string>> cases = {
      {std::monostate{}, ""},
      {true, "True"},
      {int64_t{-7}, "-7"},
      {1.5, "1,5"},
      {makeDateTime(2024, 2, 29), "29/02/2024"},
      {makeDateTime(2024, 2, 29, 13, 5, 9), "29/02/2024 13:05:09"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    TValueString holder("N", "");
    // Setting the value through the TValueVar base stores it as text. monostate becomes empty,
    // true becomes True, and doubles use a comma. Dates show as day/month/year, with the time only
    // when it is not midnight.
    static_cast<TValueVar&>(holder).setValue(value);
    EXPECT_EQ(holder.getValue(), text);
  }
}

TEST(UtilGeral, CertificateRecordStoresWhatItIsGiven) {
  TObjCertificado cert;
  // A fresh record has the OLE zero date as its validity and type A1.
  EXPECT_EQ(cert.DataDeValidade(), fromOleDate(0.0));
  EXPECT_EQ(cert.TipoCertificado(), TTipoCertificado::A1);
  cert.SetSerial("0A1B");
  cert.SetDocumento("12345678000195");
  cert.SetTipoCertificado(TTipoCertificado::A3);
  // A provider type above INT32_MAX is kept whole, so the field is unsigned 32-bit or wider.
  cert.SetProviderType(4000000000u);
  cert.setStoreName("My\\EMPRESA");
  cert.setTipoVinculo(2);
  EXPECT_EQ(cert.Serial(), "0A1B");
  EXPECT_EQ(cert.Documento(), "12345678000195");
  EXPECT_EQ(cert.TipoCertificado(), TTipoCertificado::A3);
  EXPECT_EQ(cert.ProviderType(), 4000000000u);
  EXPECT_EQ(cert.StoreName(), "My\\EMPRESA");
  EXPECT_EQ(cert.TipoVinculo(), 2);
}

TEST(UtilGeral, IsProjectDebugIsFalseOnlyForTheReleasePrograms) {
  // Folder and letter case do not matter, and the .exe suffix is optional. Any other suffix or
  // extra character makes the program count as debug.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"C:/ZYN/MODULOS/NIVRA.EXE", false},
      {"/opt/zyn/modulos/nivra.exe", false},
      {"/opt/zyn/modulos/Nivra", false},
      {"ZoririzevuDerezazer.exe", false},
      {"VEZUVERIV", false},
      {"/opt/zyn/servidor/ServidorZYN64", true},
      {"NIVRA.EXE.bak", true},
      {"nivra2", true},
  };
  for (const auto& [program, debug] : cases) {
    SCOPED_TRACE(program);
    EXPECT_EQ(IsProjectDebug(program), debug);
  }
}

class ZynEnvTest : public ::testing::Test {
 protected:
  zyn::test::TempDir dir_;
  // Each test gets its own TempDir, so the env file exists only once a test writes it.
  std::filesystem::path env_ = dir_ / "zyn.env";
};

TEST_F(ZynEnvTest, ReadsNamesLetterCaseAsideSkippingCommentsAndSections) {
  // The lines mix CR LF, a lone CR and LF endings, and the last line has none. Each is still read
  // as a line of its own.
  dir_.write("zyn.env",
             "; URL_ZYNREPORT_WS=comentado\r\n"
             "[URL_ZYNREPORT_IMP=secao]\r\n"
             "   \r\n"
             "url_talvo=https://portal/api\r\n"
             "URL_TALVO=segundo\r\n"
             "SEM_IGUAL\r"
             "URL_ZYNWEB=http://web/?a=b \n"
             "VAZIO=\n"
             "DESCRICAO=a\xe7\xe3o");
  // Names match without regard to letter case, and the first matching line wins. A line without =,
  // an empty value and a name found in no line all answer empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"URL_TALVO", "https://portal/api"},  // the first line of the name
      {"Url_ZynWeb", "http://web/?a=b "},   // after the first "=", as written
      {"DESCRICAO", "ação"},                // Windows-1252
      {"URL_ZYNREPORT_WS", ""},             // only in a comment
      {"URL_ZYNREPORT_IMP", ""},            // only in a section line
      {"[URL_ZYNREPORT_IMP", ""},
      {"SEM_IGUAL", ""},
      {"VAZIO", ""},
      {"URL_TALVO_SemAPI", ""},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadParametroTalvo(env_, name), value);
  }
}

TEST_F(ZynEnvTest, MissingOrUnreadableFileAnswersEmpty) {
  EXPECT_EQ(ReadParametroTalvo(env_, "URL_TALVO"), "");
  // A directory at the file's path cannot be read, and it also answers empty without raising.
  std::filesystem::create_directory(env_);
  EXPECT_EQ(ReadParametroTalvo(env_, "URL_TALVO"), "");
}

TEST_F(ZynEnvTest, FindsTheFileThroughTheInstallationPaths) {
  const InstallationLayout layout(dir_ / "servidor");
  const InstallationPaths paths(layout, IniFile::load(dir_ / "servidor" / "ServidorZYN.ini"));
  // The env file is in the server folder itself, while the configuration file is in its modulos
  // sibling.
  EXPECT_EQ(sARQUIVOTalvo_INI(paths), dir_ / "servidor" / "zyn.env");
  EXPECT_EQ(ArqConfiguracao(paths), dir_ / "modulos" / "ServerConfiguration.con");

  // With a UTF-8 byte order mark at the start, the value is read as UTF-8, and the mark does not
  // spoil the first name.
  dir_.write("servidor/zyn.env", "\xEF\xBB\xBFURL_ZYNWEB=https://a\xc3\xa7\xc3\xa3o\n");
  EXPECT_EQ(ReadParametroTalvo(paths, "url_zynweb"), "https://ação");
}

TEST(UtilGeral, GetIPCutsTheAddressOutOfTheOutsidePage) {
  zyn::test::LoopbackServer server;
  // The root only redirects, so GetIP must follow the redirect to reach the page.
  server.get("/", [](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& reply) {
    reply.setRedirect("/utf8");
  });
  server.get("/utf8", [](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& reply) {
    // Only the address after the first phrase is taken, so the second paragraph is ignored.
    reply.setContent("<html><p>Meu ip é 203.0.113.7</p><p>Meu ip é outro</p></html>",
                     "text/html; charset=utf-8");
  });
  server.get("/latin1", [](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& reply) {
    // The phrase must match in a Latin-1 page too, which needs the page's declared charset to be
    // honoured.
    reply.setContent("<b>Meu ip \xe9 198.51.100.20</b>", "text/html; charset=iso-8859-1");
  });
  server.get("/sem", [](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& reply) {
    reply.setContent("<html>manuten\xc3\xa7\xc3\xa3o</html>", "text/html");
  });
  server.start();
  CurlHttpClient client;

  EXPECT_EQ(GetIP(client, server.url() + "/"), "203.0.113.7");
  EXPECT_EQ(GetIP(client, server.url() + "/latin1"), "198.51.100.20");
  // A page without the phrase gives empty text, while an unserved path raises
  // EIdHTTPProtocolException.
  EXPECT_EQ(GetIP(client, server.url() + "/sem"), "");
  EXPECT_THROW(GetIP(client, server.url() + "/falta"), EIdHTTPProtocolException);
}

TEST(UtilGeral, DialogsLogTheirMessageAndAnswerTheirDefault) {
  std::vector<std::string> lines;
  TDialogosSemTela dialogos;
  dialogos.log = [&](const std::string& line) { lines.push_back(line); };
  dialogos.tituloAplicacao = "Servidor ZYN";
  dialogos.substituiNomeSistema = [](std::string_view text) {
    return replaceAll(text, "#SISTEMA#", "Nivra");
  };

  // MsgOK puts the application title before the message, replaces the placeholder through
  // substituiNomeSistema and answers mrOk.
  EXPECT_EQ(MsgOK(dialogos, "O #SISTEMA# foi atualizado."), mrOk);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Servidor ZYN O Nivra foi atualizado. | Botões: OK | Resposta automática: OK");

  using enum TMsgDlgBtn;
  const std::vector<TMsgDlgBtn> simNao{mbYes, mbNo};
  const std::vector<std::string> legendas{"Sim", "Não"};
  // Default index 1 picks the second button, so the answer is mrNo and the log names its caption.
  EXPECT_EQ(
      MessageDlgZYNGlobal(dialogos, "Deseja continuar?", TMsgDlgType::mtConfirmation, simNao, legendas, 1),
      mrNo);
  EXPECT_EQ(lines.back(), "Confirmação! Deseja continuar? | Botões: Sim, Não | Resposta automática: Não");

  struct Case {
    std::vector<TMsgDlgBtn> botoes;
    std::vector<std::string> legendas;
    int indicePadrao;
    int resposta;
  };
  const std::vector<Case> cases = {
      {{mbYes, mbNo}, {"Sim", "Não"}, 0, mrYes},
      {{mbAbort, mbRetry, mbIgnore}, {"Parar", "Tentar", "Seguir"}, 2, mrIgnore},
      // A caption that two buttons share: the later one.
      {{mbYes, mbNo}, {"Ok", "Ok"}, 0, mrNo},
      // No caption at the index: OK, else Yes, else Retry, else the first.
      {{mbCancel, mbOK}, {}, 0, mrOk},
      {{mbNo, mbYes}, {"Não", "Sim"}, 5, mrYes},
      {{mbCancel, mbRetry}, {"C", "R"}, -1, mrRetry},
      {{mbCancel, mbClose}, {}, 0, mrCancel},
      {{}, {}, 0, mrNone},
  };
  // Worked cases: index 5 and index -1 have no caption. With Yes present, index 5 gives Yes. With
  // neither OK nor Yes, index -1 gives Retry. Cancel with Close has none of the fallbacks, so it
  // takes the first button, Cancel.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MessageDlgZYNGlobal(dialogos, "x", TMsgDlgType::mtWarning, cases[i].botoes, cases[i].legendas,
                                  cases[i].indicePadrao),
              cases[i].resposta);
  }
  // With no buttons, the log leaves the button list blank and names no answer.
  EXPECT_EQ(lines.back(), "Atenção! x | Botões:  | Resposta automática: nenhuma");

  // Buttons beyond the captions keep their standard ones; without a log
  // the answer is the same.
  const std::vector<TMsgDlgBtn> tres{mbYes, mbNo, mbCancel};
  EXPECT_EQ(
      MessageDlgZYNGlobal(dialogos, "y", TMsgDlgType::mtError, tres, std::vector<std::string>{"Gravar"}, 0),
      mrYes);
  EXPECT_EQ(lines.back(), "Erro! y | Botões: Gravar, Não, Cancelar | Resposta automática: Gravar");
  // A default-built TDialogosSemTela has no log callback and still answers mrYes.
  EXPECT_EQ(MessageDlgZYNGlobal(TDialogosSemTela{}, "z", TMsgDlgType::mtCustom, tres,
                                std::vector<std::string>{}, 0),
            mrYes);
}

}  // namespace
}  // namespace zyn
