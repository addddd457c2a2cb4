/*
 * Checks the UTF-8 and Windows-1252 conversions. Each code-page character becomes one byte and
 * anything else becomes '?'. All 256 byte values survive a decode-then-encode. UTF-8 validity
 * follows the standard, and received text is read as UTF-8 when valid, otherwise as Windows-1252.
 * It also checks Latin upper and lower case mapping.
 */
#include "common/text/win1252.h"

#include <gtest/gtest.h>

namespace zyn {
namespace {

TEST(Win1252, EncodesAccentsAndSymbolsToSingleBytes) {
  EXPECT_EQ(toWin1252("ação"), "a\xE7\xE3o");
  EXPECT_EQ(toWin1252("€ “x” …"), "\x80 \x93x\x94 \x85");
  EXPECT_EQ(fromWin1252("a\xE7\xE3o"), "ação");
}

TEST(Win1252, CharactersOutsideThePageBecomeQuestionMarks) {
  EXPECT_EQ(toWin1252("a→b😀c"), "a?b?c");
  // A UTF-8 sequence cut short at the end of the text also becomes a single '?'.
  EXPECT_EQ(toWin1252("bad\xC3"), "bad?");
  EXPECT_FALSE(fitsWin1252("→"));
  EXPECT_TRUE(fitsWin1252("São Paulo €"));
}

TEST(Win1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(toWin1252(fromWin1252(all)), all);
  // These five bytes have no character in the page, so they decode to the C1 controls with the
  // same numbers, which is what lets them round-trip.
  EXPECT_EQ(fromWin1252("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
}

TEST(Utf8, ValidityFollowsTheStandard) {
  EXPECT_TRUE(isValidUtf8("ação \xF0\x9F\x98\x80"));
  const char* invalid[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                           "\xC3",     "\xFF",         "\x80"};
  for (const char* t : invalid) EXPECT_FALSE(isValidUtf8(t)) << t;
}

TEST(Utf8, ReceivedTextIsUtf8WhenValidElseWindows1252) {
  EXPECT_EQ(fromUtf8OrWin1252("ação"), "ação");
  EXPECT_EQ(fromUtf8OrWin1252("a\xE7\xE3o"), "ação");
  EXPECT_EQ(fromUtf8OrWin1252("\xED\xA0\x80"), "í\xC2\xA0€");  // a surrogate is not UTF-8
}

TEST(Win1252, LatinCaseMapping) {
  EXPECT_EQ(upperLatin("exceção ç"), "EXCEÇÃO Ç");
  EXPECT_EQ(lowerLatin("EXCEÇÃO ÿ÷"), "exceção ÿ÷");
}

}  // namespace
}  // namespace zyn
