#include "common/util_geral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/exceptions.h"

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
  const std::vector<PadCase> cases = {
      {"12345", 3, U'0', "345", "123"},
      {"ab", 4, U' ', "  ab", "ab  "},
      {"7", 3, U'0', "007", "700"},
      {"", 2, U'*', "**", "**"},
      {"abc", 0, U'0', "", ""},
      {"José", 3, U'0', "osé", "Jos"},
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
  EXPECT_EQ(fEliminaCaracteresEspeciais("\"#$%&'()*,-./:;@\\_`|ª°´º"), "");
  EXPECT_EQ(fEliminaCaracteresEspeciais("Nº 12; R. São João", {"º", ";"}), "Nº 12; R São João");
  // Letters, blanks and characters beyond Latin-1 always stay.
  EXPECT_EQ(fEliminaCaracteresEspeciais("ação → €!?"), "ação → €!?");
  EXPECT_EQ(fEliminaCaracteresEspeciais("a\xC3-b"), "a\xC3" "b");  // malformed byte kept
}

TEST(UtilGeral, AccentsBecomePlainLetters) {
  EXPECT_EQ(fTiraAcentos("áéíóú ÁÉÍÓÚ çÇ ãõ ÃÕ âêô ÂÊÔ àèìòù ÀÈÌÒÙ º°ª äÄöÖ"),
            "aeiou AEIOU cC ao AO aeo AEO aeiou AEIOU ooa aAoO");
  EXPECT_EQ(fTiraAcentos("Nº 1 – São Paulo ü ñ"), "No 1 – Sao Paulo ü ñ");
}

TEST(UtilGeral, CharacterFilters) {
  EXPECT_EQ(fSohNumeros("12.345.678/0001-90"), "12345678000190");
  EXPECT_EQ(fRetornaSoNumeros("(41) 9 ½ 8765-4321"), "41987654321");
  EXPECT_EQ(fSohLetras("São Paulo-SP 2024"), "SoPauloSP");
  EXPECT_EQ(CleanTags("<send>ok<abort> fim<send>"), "ok fim");
  EXPECT_EQ(CleanTags("<SEND>"), "<SEND>");
}

TEST(UtilGeral, CountCharsCountsOneCharacterOnly) {
  EXPECT_EQ(CountChars("a;b;;c", ";"), 3);
  EXPECT_EQ(CountChars("ação çç", "ç"), 3);
  EXPECT_EQ(CountChars("a;b", ";;"), 0);
  EXPECT_EQ(CountChars("a;b", ""), 0);
  EXPECT_EQ(CountChars("dd/mm/yyyy", "y"), 4);
}

TEST(UtilGeral, RetornaValorReadsEitherDecimalSeparator) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"1.5", 1.5},   {"1,5", 1.5},     {"  -2,25 ", -2.25}, {"10", 10.0},
      {"+3", 3.0},    {"1e3", 1000.0},  {"", 0.0},           {"abc", 0.0},
      {"1.234,5", 0}, {"12a", 0.0},     {"inf", 0.0},        {"nan", 0.0},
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
  EXPECT_EQ(FBFormataValor(Money::parse("1234.5").value()), "1234.500000");
  EXPECT_EQ(FBFormataValor(Money::parse("-1234567.0001").value()), "-1234567.000100");
  EXPECT_EQ(FBFormataValor(Money{}), "0.000000");
  EXPECT_EQ(FBStringQuotedOrNull("   "), "null");
  EXPECT_EQ(FBStringQuotedOrNull(""), "null");
  EXPECT_EQ(FBStringQuotedOrNull("d'Ávila"), "'d''Ávila'");
  EXPECT_EQ(FBIntToStrOrNull(0), "null");
  EXPECT_EQ(FBIntToStrOrNull(-15), "-15");
  EXPECT_EQ(FBIntToStrOrNull(9876543210), "9876543210");
}

struct ExplodeCase {
  std::string text, separator, enclosing;
  std::vector<std::string> fields;
};

TEST(UtilGeral, ExplodeKeepsSeparatorsInsideEnclosedFields) {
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
  EXPECT_EQ(StrToDateFormat("31/12/2024", "dd/mm/yyyy"), makeDateTime(2024, 12, 31));
  EXPECT_EQ(StrToDateFormat("20240229", "YYYYMMDD"), makeDateTime(2024, 2, 29));
  EXPECT_EQ(StrToDateFormat("2024-03-05", "yyyy-mm-dd", fallback), makeDateTime(2024, 3, 5));
  EXPECT_EQ(StrToDateFormat("31/02/2024", "dd/mm/yyyy", fallback), fallback);
  EXPECT_EQ(StrToDateFormat("00/01/2024", "dd/mm/yyyy", fallback), fallback);
}

TEST(UtilGeral, StrToDateFormatRaisesConvertError) {
  const LocalDateTime fallback = makeDateTime(2000, 1, 1);
  // An invalid date raises only without a fallback; a part that is no
  // integer raises always.
  EXPECT_THROW(StrToDateFormat("31/02/2024", "dd/mm/yyyy"), EConvertError);
  EXPECT_THROW(StrToDateFormat("3x/12/2024", "dd/mm/yyyy", fallback), EConvertError);
  EXPECT_THROW(StrToDateFormat("31/12/", "dd/mm/yyyy", fallback), EConvertError);
  EXPECT_THROW(StrToDateFormat("31/12", "dd/mm", fallback), EConvertError);  // no year
  try {
    StrToDateFormat("ab/12/2024", "dd/mm/yyyy");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'ab' is not a valid integer value");
    EXPECT_EQ(e.className(), "EConvertError");
  }
}

TEST(UtilGeral, LastDayOfMonth) {
  const std::vector<std::tuple<int, int, int>> cases = {
      {1, 2024, 31}, {4, 2024, 30}, {2, 2024, 29}, {2, 2023, 28},
      {2, 1900, 28}, {2, 2000, 29}, {12, 2024, 31}, {13, 2024, 0}, {0, 2024, 0},
  };
  for (const auto& [month, year, days] : cases) {
    SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(year));
    EXPECT_EQ(GetUltimoDiaMes(month, year), days);
  }
}

TEST(UtilGeral, OfficeHoursRunFromSixToTwenty) {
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
      {10, 15, 30, true},  {10, 16, 45, true}, {10, 15, 29, false},
      {10, 16, 10, false}, {10, 14, 59, false}, {10, 23, 59, true},
      {11, 10, 30, true},  {11, 11, 45, true}, {11, 9, 59, false},
      {11, 10, 29, false},
  };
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
  EXPECT_TRUE(getDeveRodarProcesso1xDia(0, 1230, "", clock, 1));
  clock.set(makeDateTime(2024, 5, 11, 16, 59));
  EXPECT_FALSE(getDeveRodarProcesso1xDia(0, 1230, "", clock, 1));
  clock.set(makeDateTime(2024, 5, 11, 17, 1));
  EXPECT_TRUE(getDeveRodarProcesso1xDia(0, 1230, "", clock, 1));

  clock.set(makeDateTime(2024, 5, 11, 9, 42));
  EXPECT_TRUE(getDeveRodarProcesso1xDia(1, 1237, "09:00", clock, 30));
  EXPECT_FALSE(getDeveRodarProcesso1xDia(1, 1237, "10:00", clock, 30));
  EXPECT_FALSE(getDeveRodarProcesso1xDia(2, 1237, "09:42", clock, 30));
}

TEST(UtilGeral, DrawnMinuteLiesInOneToFiftyNine) {
  std::mt19937 rng(12345);
  int lowest = 60, highest = 0;
  for (int i = 0; i < 5000; ++i) {
    const int minute = drawMinutoSorteio(rng);
    lowest = std::min(lowest, minute);
    highest = std::max(highest, minute);
  }
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, 59);
  const int drawn = drawMinutoSorteio();
  EXPECT_GE(drawn, 1);
  EXPECT_LE(drawn, 59);
}

TEST(UtilGeral, DirBarraAddsOneTrailingSlash) {
  EXPECT_EQ(fDirBarra("/srv/zyn"), "/srv/zyn/");
  EXPECT_EQ(fDirBarra("/srv/zyn/"), "/srv/zyn/");
  EXPECT_EQ(fDirBarra(""), "");
}

TEST(UtilGeral, ValueStringHoldsNameAndValue) {
  TValueString entry("REGISTRO", "erro");
  entry.setValue("outro erro");
  EXPECT_EQ(entry.getName(), "REGISTRO");
  EXPECT_EQ(entry.getValue(), "outro erro");
}

}  // namespace
}  // namespace zyn
