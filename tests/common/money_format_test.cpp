/*
 * These tests cover Money, which is held as a signed 64-bit count of ten-thousandths and rounds
 * half to even. They also cover the Brazilian text forms in br: a comma decimal mark, dots
 * grouping thousands, the R$ prefix and day/month/year dates. Then come OLE date conversion and
 * the fake clock and sleeper used in place of real time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "common/core/exceptions.h"
#include "common/text/br_format.h"
#include "common/text/datetime.h"
#include "common/text/money.h"

namespace zyn {
namespace {

using namespace std::chrono_literals;

TEST(Money, ParseRoundsHalfToEven) {
  // "3.33335" has an odd last kept digit and an exact half, so it rounds up to 33334. "3.33345"
  // keeps its even 4. "0.99995" carries up to 10000, and "-0.00005" rounds to 0. "5." is accepted,
  // while an exponent, a leading space and a 20-digit amount are refused.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"3.3333", 33333},     {"-1234.5", -12345000},
      {"+7", 70000},         {"3.33335", 33334},
      {"3.33345", 33334},    {"3.333451", 33335},
      {"0.99995", 10000},    {"-0.00005", 0},
      {"5.", 50000},         {"", std::nullopt},
      {"abc", std::nullopt}, {"1.2.3", std::nullopt},
      {".", std::nullopt},   {"1e5", std::nullopt},
      {" 1", std::nullopt},  {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, units] : cases) {
    const std::optional<Money> value = Money::parse(text);
    ASSERT_EQ(value.has_value(), units.has_value()) << text;
    if (units) {
      EXPECT_EQ(value->units(), *units) << text;
    }
  }
}

TEST(Money, TextForms) {
  EXPECT_EQ(Money::fromUnits(33333).toString(), "3.3333");
  EXPECT_EQ(Money::fromInteger(10).toString(), "10");
  EXPECT_EQ(Money::fromUnits(-5000).toString(), "-0.5");
  // 1.2345 to two decimals is below the half, so it gives 1.23. -1.2350 gives -1.24. -0.0049
  // rounds to zero and prints with no minus sign.
  EXPECT_EQ(Money::fromUnits(12345).toFixed(2), "1.23");
  EXPECT_EQ(Money::fromUnits(-12350).toFixed(2), "-1.24");
  EXPECT_EQ(Money::fromUnits(-49).toFixed(2), "0.00");
}

TEST(Money, FromDoubleRoundsHalfToEvenAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(Money::fromDouble(1.23456).units(), 12346);
  // 0.09375 is 937.5 units, which rounds up to the even 938. 1e300 and the infinities lie outside
  // the int64 range of units.
  EXPECT_EQ(Money::fromDouble(0.03125).units(), 312);  // exact half, even stays
  EXPECT_EQ(Money::fromDouble(0.09375).units(), 938);
  EXPECT_THROW(Money::fromDouble(std::nan("")), EConvertError);
  EXPECT_THROW(Money::fromDouble(1e300), EConvertError);
  EXPECT_THROW(Money::fromDouble(-std::numeric_limits<double>::infinity()), EConvertError);
}

TEST(BrFormat, FormatNumberRoundsTheDecimalText) {
  const struct {
    double value;
    int decimals;
    bool thousands;
    const char* expected;
  } cases[] = {
      {1234.5, 2, true, "1.234,50"},
      {1234.5, 2, false, "1234,50"},
      {1.005, 2, true, "1,01"},
      {2.675, 2, true, "2,68"},
      {0.0049996, 2, true, "0,00"},
      {-0.004, 2, true, "0,00"},
      {-1234567.891, 2, true, "-1.234.567,89"},
      {999.995, 2, true, "1.000,00"},
      {0.5, 0, true, "1"},
      {123, 0, true, "123"},
      {1e15 + 0.5, 2, true, "1.000.000.000.000.000,50"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(br::formatNumber(c.value, c.decimals, c.thousands), c.expected) << c.value;
  // 12345678 units is 1234.5678, which rounds to 1.234,57.
  EXPECT_EQ(br::formatNumber(Money::fromUnits(12345678), 2), "1.234,57");
}

TEST(BrFormat, MoneyText) {
  EXPECT_EQ(br::formatMoney(Money::fromUnits(12345600)), "R$ 1.234,56");
  EXPECT_EQ(br::formatMoney(Money::fromUnits(-5000)), "-R$ 0,50");
  // -40 units (-0.004) rounds to zero and drops the sign, while -50 units (-0.005) rounds away to
  // -R$ 0,01.
  EXPECT_EQ(br::formatMoney(Money::fromUnits(-40)), "R$ 0,00");
  EXPECT_EQ(br::parseMoney("1.234,56"), Money::fromUnits(12345600));
  EXPECT_EQ(br::parseMoney("-3"), Money::fromInteger(-3));
  EXPECT_EQ(br::parseMoney("R$ 1,00"), std::nullopt);
  EXPECT_EQ(br::parseNumber("1.234,5"), 1234.5);
  EXPECT_EQ(br::parseNumber("1,2,3"), std::nullopt);
}

TEST(BrFormat, ParseMoneyTakesThousandsDotsOnlyInGroupsOfThree) {
  // Dots must split the integer part into groups of exactly three after the first group, and no
  // dot may come after the comma. INT64_MIN units is -922337203685477,5808, and one unit further
  // overflows. "1,23456" is above the half and rounds to 12346.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1.234,56", 12345600},
      {"1234,56", 12345600},
      {"-1.234.567,8", -12345678000},
      {"+1.234,5", 12345000},
      {"12.345.678", 123456780000},
      {"1.234", 12340000},
      {"0.001,5", 15000},
      {"1.000,00", 10000000},
      {"-3", -30000},
      {",5", 5000},
      {"-,5", -5000},
      {"5,", 50000},
      {"1,23456", 12346},
      {"-922337203685477,5808", INT64_MIN},
      {"922.337.203.685.477,5807", INT64_MAX},
      // Misplaced separators used to vanish and leave another amount.
      {"1.2.3,4", std::nullopt},
      {".5", std::nullopt},
      {"-.500", std::nullopt},
      {"1.5", std::nullopt},
      {"1234.5", std::nullopt},
      {"1234.567,8", std::nullopt},
      {"1..234", std::nullopt},
      {"1.234.", std::nullopt},
      {"1.23,4", std::nullopt},
      {"1.2345,6", std::nullopt},
      {"1.a23", std::nullopt},
      {"1.234,5.6", std::nullopt},
      {"1,2,3", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"R$ 1,00", std::nullopt},
      {"-922337203685477,5809", std::nullopt},
  };
  for (const auto& [text, units] : cases) {
    SCOPED_TRACE(text);
    const std::optional<Money> value = br::parseMoney(text);
    ASSERT_EQ(value.has_value(), units.has_value());
    if (units) {
      EXPECT_EQ(value->units(), *units);
    }
  }
}

TEST(BrFormat, MoneyTextAtTheEndsOfTheRange) {
  // Negating the most negative amount overflows; its text must not need it.
  EXPECT_EQ(br::formatMoney(Money::fromUnits(INT64_MIN)), "-R$ 922.337.203.685.477,58");
  EXPECT_EQ(br::formatMoney(*br::parseMoney("-922337203685477,5808")), "-R$ 922.337.203.685.477,58");
  EXPECT_EQ(br::formatMoney(Money::fromUnits(INT64_MAX)), "R$ 922.337.203.685.477,58");
  EXPECT_EQ(br::formatMoney(Money::fromUnits(-50)), "-R$ 0,01");
}

TEST(BrFormat, ParseDate) {
  // Day and month need two digits. A time is optional, given as hh:mm or hh:mm:ss.
  EXPECT_EQ(br::parseDate("15/03/2024"), makeDateTime(2024, 3, 15));
  EXPECT_EQ(br::parseDate("15/03/2024 14:30"), makeDateTime(2024, 3, 15, 14, 30));
  EXPECT_EQ(br::parseDate("15/03/2024 14:30:15"), makeDateTime(2024, 3, 15, 14, 30, 15));
  for (const char* bad :
       {"31/02/2024", "1/3/2024", "15/03/2024 14", "15-03-2024", "15/03/2024 25:00", "", "aa/bb/cccc"})
    EXPECT_EQ(br::parseDate(bad), std::nullopt) << bad;
}

TEST(BrFormat, DateTimePatterns) {
  const LocalDateTime moment = makeDateTime(2024, 3, 5, 14, 7, 9, 45);
  // "nn" is the minute, "zzz" is milliseconds padded to three digits, and single letters are
  // unpadded. Text in single or double quotes is copied literally.
  const std::pair<const char*, const char*> cases[] = {
      {"dd/mm/yyyy hh:nn:ss", "05/03/2024 14:07:09"},
      // "m" after an hour is the minute, as in the programs' own patterns.
      {"dd/mm/yyyy hh:mm:ss", "05/03/2024 14:07:09"},
      {"yyyymmddhhmmsszzz", "20240305140709045"},
      {"HH:MM", "14:07"},
      {"d/m/yy h:n:s.z", "5/3/24 14:7:9.45"},
      {"'Data:' dd \"mm\" mm", "Data: 05 mm 03"},
      {"yyyy-mm-dd", "2024-03-05"},
  };
  for (const auto& [pattern, expected] : cases)
    EXPECT_EQ(br::formatDateTime(moment, pattern), expected) << pattern;
  EXPECT_EQ(br::formatIso(moment), "2024-03-05T14:07:09.045");
  EXPECT_EQ(br::parseIso("2024-03-05T14:07:09.045"), moment);
  // The ISO text agrees with its pattern at the ends of the years a database
  // holds and beyond them.
  for (const LocalDateTime m :
       {makeDateTime(1, 1, 1), makeDateTime(9999, 12, 31, 23, 59, 59, 999), makeDateTime(1899, 12, 30),
        makeDateTime(9999, 12, 31) + std::chrono::days(1)})
    EXPECT_EQ(br::formatIso(m), br::formatDateTime(m, "yyyy-mm-dd\"T\"hh:nn:ss.zzz"));
}

TEST(DateTime, OleDatesCountNegativeDaysWithAPositiveTime) {
  const struct {
    LocalDateTime moment;
    double ole;
  } cases[] = {
      {makeDateTime(1899, 12, 30), 0.0},      {makeDateTime(1899, 12, 30, 6), 0.25},
      {makeDateTime(1899, 12, 31, 12), 1.5},  {makeDateTime(1899, 12, 29), -1.0},
      {makeDateTime(1899, 12, 29, 6), -1.25}, {makeDateTime(1899, 12, 28, 18), -2.75},
      {makeDateTime(1800, 1, 1), -36522.0},   {makeDateTime(2024, 1, 1, 18), 45292.75},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(toOleDate(c.moment), c.ole) << c.ole;
    EXPECT_EQ(fromOleDate(c.ole), c.moment) << c.ole;
  }
  // -0.5 and 0.5 are the same moment for the programs.
  EXPECT_EQ(fromOleDate(-0.5), makeDateTime(1899, 12, 30, 12));
  // The round trip must keep the milliseconds.
  EXPECT_EQ(fromOleDate(toOleDate(makeDateTime(1950, 6, 1, 13, 45, 30, 123))),
            makeDateTime(1950, 6, 1, 13, 45, 30, 123));
}

TEST(DateTime, FakeClockMovesOnlyWhenTold) {
  FakeClock clock(makeDateTime(2024, 3, 1, 8));
  const auto steadyStart = clock.steadyNow();
  // advance moves both the wall time and the steady time by the same amount.
  clock.advance(1500ms);
  EXPECT_EQ(clock.now(), makeDateTime(2024, 3, 1, 8, 0, 1, 500));
  EXPECT_EQ(clock.steadyNow() - steadyStart, 1500ms);
  // Setting the wall time, as a clock change does, leaves the steady time alone.
  clock.set(makeDateTime(2024, 3, 1, 7));
  EXPECT_EQ(clock.now(), makeDateTime(2024, 3, 1, 7));
  EXPECT_EQ(clock.steadyNow() - steadyStart, 1500ms);

  FakeSleeper sleeper(&clock);
  // Each sleep advances the clock and is counted, so 07:00 plus 2s plus 3s gives 07:00:05.
  sleeper.sleepFor(2s);
  sleeper.sleepFor(3s);
  EXPECT_EQ(sleeper.sleeps(), 2);
  EXPECT_EQ(sleeper.slept(), 5s);
  EXPECT_EQ(clock.now(), makeDateTime(2024, 3, 1, 7, 0, 5));
}

}  // namespace
}  // namespace zyn
