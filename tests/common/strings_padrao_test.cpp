/*
 * Tests the text helpers of TStrings_Padrao_ZYN_Unificado and the division of
 * TNumeric_Padrao_ZYN_Unificado. The cases cover splitting with quotes and delimiter fallbacks,
 * digit checks, integer parsing, sign removal, case-insensitive searches, counting, padding, float
 * formatting and escape decoding. For DividePor, the cases cover rounding, division by zero and
 * overflow in Money, whose units are ten-thousandths.
 */
#include "common/text/strings_padrao.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/core/exceptions.h"
#include "common/text/numeric_padrao.h"

namespace zyn {
namespace {

using S = TStrings_Padrao_ZYN_Unificado;

struct SplitCase {
  std::string text;
  char delimiter;
  bool stripQuotes;
  bool findQuoted;
  TArraySplit expected;
};

TEST(StringsPadrao, SplitFields) {
  // The expected outputs are exact, spaces included. In "a;;b" the empty field comes back as " "
  // and the last as "b ". "a;" drops its trailing empty field. In "a#b;c", "#" becomes the
  // delimiter character inside the field.
  const SplitCase cases[] = {
      {"a;;b", ';', false, false, {"a", " ", "b "}},
      {";a", ';', false, false, {" ", "a "}},
      {"a;", ';', false, false, {"a"}},
      {"", ';', true, true, {}},
      {"x;\"a;b\";y", ';', true, true, {"x", "a;b", "y"}},
      // Without the quoted-field search the delimiter inside quotes splits.
      {"x;\"a;b\";y", ';', true, false, {"x", "a", "b", "y"}},
      {"x;\"a;b\"", ';', false, true, {"x", "\"a;b\""}},
      // A quote not followed by the delimiter stays inside the field.
      {"\"a\"b;c\";d", ';', true, true, {"ab;c", "d"}},
      {"a#b;c", ';', false, false, {"a;b", "c"}},
      {"1|2|3", '|', false, false, {"1", "2", "3"}},
  };
  for (const SplitCase& c : cases)
    EXPECT_EQ(S::Split(c.text, c.delimiter, c.stripQuotes, c.findQuoted), c.expected)
        << c.text << " find=" << c.findQuoted;
}

TEST(StringsPadrao, CsvLineFallsBackToTabThenBar) {
  // A line is tried with quoted semicolons first, then tab, then bar. A line with none of them is
  // one field, and an empty line gives no fields.
  EXPECT_EQ(S::GetQuebraLinhaCSV("\"a\";\"b c\";3"), (TArraySplit{"a", "b c", "3"}));
  EXPECT_EQ(S::GetQuebraLinhaCSV("a\tb\tc"), (TArraySplit{"a", "b", "c"}));
  EXPECT_EQ(S::GetQuebraLinhaCSV("a|b"), (TArraySplit{"a", "b"}));
  EXPECT_EQ(S::GetQuebraLinhaCSV("so um campo"), (TArraySplit{"so um campo"}));
  EXPECT_EQ(S::GetQuebraLinhaCSV(""), TArraySplit{});
}

TEST(StringsPadrao, DigitChecks) {
  // The whole text must be digits: any space, sign or letter fails, and so does the empty text.
  const std::pair<std::string, bool> cases[] = {
      {"", false},    {"   ", false}, {" 12", false}, {"12 ", false},
      {"0012", true}, {"12a", false}, {"-1", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(S::GetSoNumeros(text), expected) << text;
  EXPECT_EQ(S::GetRetornaSoNumeros("CPF 111.444.777-35"), "11144477735");
}

TEST(StringsPadrao, StrToIntFallsBackToZero) {
  // Leading spaces and one sign are accepted. 2147483648 exceeds int32 and yields 0 instead of
  // wrapping.
  const std::pair<std::string, int> cases[] = {
      {"42", 42},        {"  -7", -7}, {"+5", 5}, {"12a", 0}, {"", 0}, {"2147483647", 2147483647},
      {"2147483648", 0}, {"+-1", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(S::GetStrToInt(text), expected) << text;
}

TEST(StringsPadrao, RemovesSignsByCharacterNotByByte) {
  // Listed punctuation and the ordinal marks "ª" and "º" are removed, while letters, digits and
  // spaces stay.
  EXPECT_EQ(S::GetTiraTodosSinais("1ª-Nº (x_y).\\\"$*,/:|"), "1N xy");
  // "ª" and "º" share no byte with other letters: "ç" and "é" survive.
  EXPECT_EQ(S::GetTiraTodosSinais("ação é"), "ação é");
}

TEST(StringsPadrao, ContainsAndEndsWith) {
  // The search ignores case even for accented letters, so "AÇÃO" finds "ação". An empty list or an
  // empty needle finds nothing.
  EXPECT_TRUE(S::ContemString("Nota de ação", {"xyz", "AÇÃO"}));
  EXPECT_FALSE(S::ContemString("Nota", {}));
  EXPECT_FALSE(S::ContemString("Nota", {""}));
  EXPECT_TRUE(S::GetEndsWithStringArray("ARQUIVO.XML", {".txt", ".xml"}, true));
  EXPECT_FALSE(S::GetEndsWithStringArray("ARQUIVO.XML", {".txt", ".xml"}, false));
  EXPECT_TRUE(S::GetEndsWithStringArray("RELAÇÃO", {"ção"}, true));
}

TEST(StringsPadrao, CountsNonOverlappingOccurrences) {
  EXPECT_EQ(S::GetNVezes("a::b:", ":"), 3);
  // The search resumes after each match, so "aa" is counted once in "aaa". An empty needle counts
  // 0 and does not loop.
  EXPECT_EQ(S::GetNVezes("aaa", "aa"), 1);
  EXPECT_EQ(S::GetNVezes("", ":"), 0);
  EXPECT_EQ(S::GetNVezes("abc", ""), 0);
}

TEST(StringsPadrao, PadsLeftInCharacters) {
  EXPECT_EQ(S::GetPreencheEsquerda("7", 2, "0"), "07");
  EXPECT_EQ(S::GetPreencheEsquerda("123", 2, "0"), "123");
  // The pad text is added whole until the width is reached, so "ab" twice yields five characters
  // for a width of 4. Width counts characters, so "ç" counts as one.
  EXPECT_EQ(S::GetPreencheEsquerda("x", 4, "ab"), "ababx");
  EXPECT_EQ(S::GetPreencheEsquerda("ç", 3, "0"), "00ç");
  EXPECT_EQ(S::GetPreencheEsquerda("7", 2, ""), "7");
}

TEST(StringsPadrao, FloatToStrBDIsShortestRoundTrip) {
  // The output is the shortest text that reads back to the same double. Exponents are written as
  // "E" with no plus sign or leading zeros, and -0.0 prints as "0".
  const std::pair<double, std::string> cases[] = {
      {0.1, "0.1"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {0.0001, "0.0001"},
      {1.5e-7, "1.5E-7"},
      {1e20, "1E20"},
      {-0.0, "0"},
      {123456789012345.0, "123456789012345"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(S::GetFloatToStrBD(value), expected);
  EXPECT_EQ(std::stod(S::GetFloatToStrBD(2.0 / 3)), 2.0 / 3);
}

TEST(StringsPadrao, EncodeTextTakesLowerCaseEscapesOnly) {
  EXPECT_EQ(S::fEncodeText(R"(a\u00e7\u00e3o \u00C7 \u00eb \u00dc \u0026 \u00c9)"),
            R"(ação \u00C7 \u00eb \u00dc & É)");
}

TEST(NumericPadrao, DividePorRoundsHalfToEvenAndNeverDividesByZero) {
  using N = TNumeric_Padrao_ZYN_Unificado;
  const auto m = [](int64_t units) { return Money::fromUnits(units); };
  // Results keep four decimal places: 10/3 gives 3.3333, and -20/3 rounds away to -6.6667.
  EXPECT_EQ(N::DividePor(Money::fromInteger(10), Money::fromInteger(3)).toString(), "3.3333");
  // A zero divisor returns the third argument when one is given, else a zero Money.
  EXPECT_EQ(N::DividePor(Money::fromInteger(10), Money{}, Money::fromInteger(5)), Money::fromInteger(5));
  EXPECT_EQ(N::DividePor(Money::fromInteger(10), Money{}), Money{});
  EXPECT_EQ(N::DividePor(Money::fromInteger(-20), Money::fromInteger(3)).toString(), "-6.6667");
  // 1/32 = 0.03125 and 3/32 = 0.09375 are exact in binary: true halves.
  EXPECT_EQ(N::DividePor(Money::fromInteger(1), Money::fromInteger(32)), m(312));
  EXPECT_EQ(N::DividePor(Money::fromInteger(3), Money::fromInteger(32)), m(938));
  // Dividing the largest unit count by one unit, which is 0.0001, needs ten thousand times that
  // count, so the quotient overflows and throws.
  EXPECT_THROW(N::DividePor(m(std::numeric_limits<int64_t>::max()), m(1)), EConvertError);
}

}  // namespace
}  // namespace zyn
