/*
 * Exercises the static date helpers of TData_Padrao_ZYN_Unificado: splitting AAAAMM references,
 * listing the months between two references, month names, month lengths, date differences,
 * duration text and office hours. Every test builds its dates through `at` and compares against
 * fixed expectations. Bad input is checked two ways: as empty or zero results, and as thrown
 * exceptions whose message text must match exactly.
 */
#include "common/text/datas_padrao.h"

#include <gtest/gtest.h>

#include "common/core/exceptions.h"
#include "common/text/br_format.h"

namespace zyn {
namespace {

using D = TData_Padrao_ZYN_Unificado;

// Hours, minutes and seconds default to zero, so a call with three arguments gives midnight of
// that day.
LocalDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return makeDateTime(y, mo, d, h, mi, s);
}

TEST(DatasPadrao, ReferenceParts) {
  EXPECT_EQ(D::fAnoAAAAMM("202403"), "2024");
  EXPECT_EQ(D::fMesAAAAMM("202403"), "03");
  EXPECT_EQ(D::fAnoAAAAMM_Int("202403"), 2024);
  // A month part that is not numeric yields 0 rather than throwing, and a reference too short to
  // have a month part yields an empty string.
  EXPECT_EQ(D::fMesAAAAMM_Int("2024ab"), 0);
  EXPECT_EQ(D::fMesAAAAMM("2024"), "");
  EXPECT_EQ(D::fRefAAAAMMDD("20240315"), "202403");
  EXPECT_EQ(D::GetStringToData("20240315"), "15/03/2024");
  // The time of day is dropped and the result is year times 100 plus month: 2024 * 100 + 3 =
  // 202403.
  EXPECT_EQ(D::getAnoMes(at(2024, 3, 15, 23, 59)), 202403);
}

TEST(DatasPadrao, ListsReferencesAcrossTheYear) {
  // The first reference may carry a slash and the last may be a full AAAAMMDD. The list includes
  // both ends and runs across the year change.
  EXPECT_EQ(D::fListaReferenciasEntre("2023/11", "20240229"),
            (std::vector<std::string>{"202311", "202312", "202401", "202402"}));
  EXPECT_EQ(D::fListaReferenciasEntre("202405", "202405"), std::vector<std::string>{"202405"});
}

TEST(DatasPadrao, RefusesBadReferenceRanges) {
  const struct {
    const char* first;
    const char* last;
    const char* message;
  } cases[] = {
      {"202403", "202402", "Referência inicial não pode ser maior que a referência final!"},
      {"20231", "202402", "Referência inicial inválida!"},
      {"202401", "2024021", "Referência final inválida!"},
      {"202400", "202402", "Referência inicial inválida!"},
      {"202401", "202413", "Referência final inválida!"},
  };
  // Each pair must throw Exception with exactly its message, and returning normally counts as a
  // failure. A month of 00 or 13 is refused, as is any length other than six.
  for (const auto& c : cases) {
    try {
      D::fListaReferenciasEntre(c.first, c.last);
      ADD_FAILURE() << c.first << " " << c.last;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.first << " " << c.last;
    }
  }
}

TEST(DatasPadrao, MonthNamesIgnoreCaseOfAccentedLetters) {
  const struct {
    const char* name;
    bool abbreviated;
    const char* expected;
  } cases[] = {
      {"Março", false, "03"}, {"MARÇO", false, "03"},    {"março", false, "03"},
      {"mAr", true, "03"},    {"dezembro", false, "12"}, {"Jan", true, "01"},
      {"marco", false, ""},   {"mar", false, ""},        {"março", true, ""},
  };
  // Case is ignored even for the accented Ç. The unaccented spelling is not accepted. In
  // abbreviated mode only the three-letter form matches, and a full name then gives an empty
  // string.
  for (const auto& c : cases)
    EXPECT_EQ(D::GetMesExtensoToNumeral(c.name, c.abbreviated), c.expected) << c.name;
}

TEST(DatasPadrao, DaysOfMonthFollowTheGregorianLeapRule) {
  // Years divisible by 4 are leap years, except centuries, which are leap only when divisible by
  // 400. So 1900 gets 28 days and 2000 gets 29. A month outside 1 to 12 gives 0.
  EXPECT_EQ(D::GetDiasMes(2, 2024), 29);
  EXPECT_EQ(D::GetDiasMes(2, 1900), 28);
  EXPECT_EQ(D::GetDiasMes(2, 2000), 29);
  EXPECT_EQ(D::GetDiasMes(4, 2023), 30);
  EXPECT_EQ(D::GetDiasMes(13, 2023), 0);
}

TEST(DatasPadrao, ReferenceToDateClampsToTheLastDay) {
  // A day past the month's end is clamped to its last day, so 31 in a leap February gives 29. Day
  // 0 or month 13 throws EConvertError instead.
  EXPECT_EQ(D::GetReferenciaparaData(31, 202402), at(2024, 2, 29));
  EXPECT_EQ(D::GetReferenciaparaData(15, 202403), at(2024, 3, 15));
  EXPECT_EQ(D::GetReferenciaparaData(31, 202312), at(2023, 12, 31));
  EXPECT_THROW(D::GetReferenciaparaData(0, 202402), EConvertError);
  EXPECT_THROW(D::GetReferenciaparaData(1, 202413), EConvertError);
}

TEST(DatasPadrao, MonthsBetween) {
  const struct {
    LocalDateTime from, to;
    int months;
  } cases[] = {
      {at(2024, 1, 31), at(2024, 3, 29), 2},  {at(2024, 1, 31), at(2024, 3, 28), 1},
      {at(2024, 1, 15), at(2024, 3, 14), 1},  {at(2024, 1, 15), at(2024, 3, 15), 2},
      {at(2024, 1, 1), at(2024, 1, 31), 0},   {at(2024, 3, 15), at(2024, 1, 15), 0},
      {at(2023, 3, 10), at(2024, 3, 10), 12}, {at(9999, 12, 1), at(9999, 12, 31), 0},
  };
  // Only whole months count. From a 31st, two months later is reached on the 29th but not on the
  // 28th. From a 15th, the 15th two months on counts 2 and the 14th counts 1. Reversed order gives
  // 0, and a span inside year 9999 still gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(D::MonthsBetween_ZYN(c.from, c.to), c.months)
        << br::formatDate(c.from) << " " << br::formatDate(c.to);
  // A span ending the day before its fourth anniversary counts 3 whole years. The fractional form
  // uses whole months, 47, divided by 12.
  EXPECT_EQ(D::YearsBetween_ZYN(at(2020, 5, 10), at(2024, 5, 9)), 3);
  EXPECT_DOUBLE_EQ(D::YearsBetween_Quebrado_ZYN(at(2020, 5, 10), at(2024, 5, 9)), 47 / 12.0);
}

TEST(DatasPadrao, DaysBetween) {
  const struct {
    LocalDateTime from, to;
    bool countFirst;
    int days;
  } cases[] = {
      {at(2024, 3, 1, 10), at(2024, 3, 1, 10), true, 1}, {at(2024, 3, 1, 10), at(2024, 3, 1, 10), false, 0},
      {at(2024, 2, 1), at(2024, 3, 1), false, 29},       {at(2024, 2, 1), at(2024, 3, 1), true, 30},
      {at(2024, 3, 1), at(2024, 3, 2, 6), false, 2},     {at(2024, 3, 1), at(2024, 3, 2, 6), true, 2},
      {at(2024, 3, 2), at(2024, 3, 1), true, 0},
  };
  // With countFirst, a span of whole days gains its first day: 29 becomes 30 and 0 becomes 1. The
  // span with six extra hours gives 2 either way. A reversed pair gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(D::DaysBetween_ZYN(c.from, c.to, c.countFirst), c.days)
        << br::formatDateTime(c.from) << " " << br::formatDateTime(c.to) << " " << c.countFirst;
}

TEST(DatasPadrao, SecondsAsHoursMinutesSeconds) {
  const std::pair<int64_t, std::string> cases[] = {
      {3725, "01:02:05"},       {0, "00:00:00"},      {359999, "99:59:59"},
      {3600000, "1.000:00:00"}, {-3725, "-01:02:05"},
  };
  // Hours are not capped at two digits and take a dot as thousands separator: 3600000 s is 1000
  // hours, written 1.000:00:00. A negative count keeps its leading minus.
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(D::SegundosToString(seconds), expected);
}

TEST(DatasPadrao, EncodesTimesOnDateZero) {
  EXPECT_EQ(D::TryEncodeTime(3725), at(1899, 12, 30, 1, 2, 5));
  // Milliseconds are dropped, not rounded, so 3725999 ms gives the same time as 3725 s.
  EXPECT_EQ(D::TryEncodeTimeMS(3725999), at(1899, 12, 30, 1, 2, 5));
  // 65537 seconds do not fit in 16 bits and wrap to one second.
  EXPECT_EQ(D::TryEncodeTimeMS(65537000), at(1899, 12, 30, 0, 0, 1));
}

TEST(DatasPadrao, OfficeHours) {
  // Office hours run from 07:00 inclusive up to 18:00 exclusive.
  EXPECT_TRUE(D::EmHorarioExpediente(at(2024, 3, 1, 17, 59, 59)));
  EXPECT_TRUE(D::EmHorarioExpediente(at(2024, 3, 1, 7)));
  EXPECT_FALSE(D::EmHorarioExpediente(at(2024, 3, 1, 18)));
  EXPECT_FALSE(D::EmHorarioExpediente(at(2024, 3, 1, 6, 59, 59)));
}

}  // namespace
}  // namespace zyn
