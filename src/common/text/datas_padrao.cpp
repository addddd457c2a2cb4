/*
 * Implements the static date helpers of TData_Padrao_ZYN_Unificado over two kinds of input:
 * month-reference texts "YYYYMM[DD]" and LocalDateTime values. Reference texts are cut into fields
 * with part and read as numbers with GetStrToInt. Calendar facts come from civil, daysInMonth and
 * isValidDate of the datetime module. Months are compared as the packed number year * 100 + month,
 * so plain integer order is calendar order. No method keeps state between calls.
 */
#include "common/text/datas_padrao.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "common/core/exceptions.h"
#include "common/text/br_format.h"
#include "common/text/strings_padrao.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace {

using namespace std::chrono;

// Gives empty when start is at or past the end, where substr would throw std::out_of_range. A
// count running past the end is clipped, so part("2024", 0, 6) is "2024".
std::string part(std::string_view text, size_t start, size_t count) {
  return start < text.size() ? std::string(text.substr(start, count)) : std::string();
}

// Pads only a single digit: 7 gives "07" and 12 stays "12".
std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// 2024 and 3 give 202403. Months 1..12 never reach the next hundred, so integer order follows
// calendar order.
int reference(int year, int month) { return year * 100 + month; }

// The first day's year and month of a "YYYYMM[DD]" digit text.
bool referenceMonth(std::string_view digits, int& year, int& month) {
  // Callers have already checked for at least six digits. Day 1 is tested so that only year and
  // month count: month 13 fails because daysInMonth gives 0, and year 0 fails the 1..9999 range.
  year = TStrings_Padrao_ZYN_Unificado::GetStrToInt(digits.substr(0, 4));
  month = TStrings_Padrao_ZYN_Unificado::GetStrToInt(digits.substr(4, 2));
  return isValidDate(year, month, 1);
}

}  // namespace

std::string TData_Padrao_ZYN_Unificado::fAnoAAAAMM(std::string_view prData) { return part(prData, 0, 4); }

std::string TData_Padrao_ZYN_Unificado::fMesAAAAMM(std::string_view prData) { return part(prData, 4, 2); }

int TData_Padrao_ZYN_Unificado::fAnoAAAAMM_Int(std::string_view prData) {
  return TStrings_Padrao_ZYN_Unificado::GetStrToInt(fAnoAAAAMM(prData));
}

int TData_Padrao_ZYN_Unificado::fMesAAAAMM_Int(std::string_view prData) {
  return TStrings_Padrao_ZYN_Unificado::GetStrToInt(fMesAAAAMM(prData));
}

std::string TData_Padrao_ZYN_Unificado::fRefAAAAMMDD(std::string_view prData) { return part(prData, 0, 6); }

std::string TData_Padrao_ZYN_Unificado::GetStringToData(std::string_view prString) {
  return part(prString, 6, 2) + "/" + part(prString, 4, 2) + "/" + part(prString, 0, 4);
}

int TData_Padrao_ZYN_Unificado::getAnoMes(LocalDateTime Data) {
  const CivilTime c = civil(Data);
  return reference(c.year, c.month);
}

std::vector<std::string> TData_Padrao_ZYN_Unificado::fListaReferenciasEntre(
    std::string_view prReferenciaInicial, std::string_view prReferenciaFinal) {
  const std::string first = digitsOnly(prReferenciaInicial);
  const std::string last = digitsOnly(prReferenciaFinal);
  // The digit texts are compared in text order before their lengths or months are checked. An
  // unusable first reference that sorts after the last one therefore gets this message instead of
  // the invalid-reference one.
  if (first > last) throw Exception("Referência inicial não pode ser maior que a referência final!");
  int year, month, lastYear, lastMonth;
  // A month outside 01..12 is as invalid as a wrong length.
  if ((first.size() != 6 && first.size() != 8) || !referenceMonth(first, year, month))
    throw Exception("Referência inicial inválida!");
  if ((last.size() != 6 && last.size() != 8) || !referenceMonth(last, lastYear, lastMonth))
    throw Exception("Referência final inválida!");

  std::vector<std::string> references;
  // From 202311 to 202402 this yields 202311, 202312, 202401 and 202402. Any day digits play no
  // part.
  while (reference(year, month) <= reference(lastYear, lastMonth)) {
    references.push_back(std::to_string(year) + twoDigits(month));
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return references;
}

std::string TData_Padrao_ZYN_Unificado::GetMesExtensoToNumeral(std::string_view prMesTexto, bool prAbrev) {
  static constexpr std::string_view kNames[] = {"janeiro",  "fevereiro", "março",    "abril",
                                                "maio",     "junho",     "julho",    "agosto",
                                                "setembro", "outubro",   "novembro", "dezembro"};
  static constexpr std::string_view kAbbreviations[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                        "jul", "ago", "set", "out", "nov", "dez"};
  // The loop returns the first table entry equal to the lowered text. Its 0-based position plus
  // one becomes the two-digit month.
  const std::string wanted = lowerLatin(prMesTexto);
  for (int i = 0; i < 12; ++i)
    if (wanted == (prAbrev ? kAbbreviations[i] : kNames[i])) return twoDigits(i + 1);
  return {};
}

// The parameters come month first, but daysInMonth takes the year first.
int TData_Padrao_ZYN_Unificado::GetDiasMes(int prMes, int prAno) { return daysInMonth(prAno, prMes); }

LocalDateTime TData_Padrao_ZYN_Unificado::GetReferenciaparaData(int prDia, int prReferencia) {
  const std::string text = std::to_string(prReferencia);
  const int year = TStrings_Padrao_ZYN_Unificado::GetStrToInt(fAnoAAAAMM(text));
  const int month = TStrings_Padrao_ZYN_Unificado::GetStrToInt(fMesAAAAMM(text));
  const int last = daysInMonth(year, month);
  // For 202402 and prDia 31, last is 29 and the date is 29/02/2024. For a month outside 1..12,
  // last is 0, prDia is kept and tryMakeDateTime fails, as it also does for a day of 0 or less.
  const int day = last > 0 && prDia > last ? last : prDia;
  if (auto date = tryMakeDateTime(year, month, day)) return *date;
  throw EConvertError("'" + twoDigits(day) + "/" + fMesAAAAMM(text) + "/" + fAnoAAAAMM(text) +
                      "' is not a valid date");
}

int TData_Padrao_ZYN_Unificado::DaysBetween_ZYN(LocalDateTime prDataIni, LocalDateTime prDataFim,
                                                bool prContarDiaInicial) {
  constexpr int64_t kDay = 86400000;
  // LocalDateTime counts milliseconds, so kDay is one day in those units.
  const int64_t span = (prDataFim - prDataIni).count();
  // Counting the first day: 01/01 10:00 to 02/01 09:00 is 23 hours, giving 0 + 1 = 1. Equal
  // moments give 1 and a reversed pair gives 0. Without it, the span rounds up to whole days, so
  // the same 23 hours give 1 and equal moments give 0.
  if (prContarDiaInicial) return span < 0 ? 0 : static_cast<int>(span / kDay + 1);
  return span <= 0 ? 0 : static_cast<int>((span + kDay - 1) / kDay);
}

int TData_Padrao_ZYN_Unificado::MonthsBetween_ZYN(LocalDateTime prDataIni, LocalDateTime prDataFim) {
  const CivilTime end = civil(prDataFim);
  const int endReference = reference(end.year, end.month);
  // Walked on plain numbers so that a step past December 9999 cannot fail.
  const CivilTime start = civil(prDataIni);
  int year = start.year, month = start.month, day = start.day;
  int count = 0;
  // Each pass steps one month and counts the step when the stepped date is not after the end date.
  // Times of day are ignored. Example: 31/01/2024 to 29/02/2024 steps to 29/02, which is counted.
  // The next step reaches March, past the end, and the loop stops with 1. A start after the end in
  // the same month makes one uncounted step and gives 0.
  while (endReference >= reference(year, month)) {
    if (++month > 12) {
      month = 1;
      ++year;
    }
    // The clamp works on the running day, not the start's day, so a reduced day never grows back.
    day = std::min(day, daysInMonth(year, month));
    const int current = reference(year, month);
    if (current < endReference || (current == endReference && day <= end.day)) ++count;
  }
  return count;
}

int TData_Padrao_ZYN_Unificado::YearsBetween_ZYN(LocalDateTime prDataIni, LocalDateTime prDataFim) {
  // Integer division truncates: 23 months give 1 year here, while the fractional variant gives 23
  // / 12.0, about 1.92.
  return MonthsBetween_ZYN(prDataIni, prDataFim) / 12;
}

double TData_Padrao_ZYN_Unificado::YearsBetween_Quebrado_ZYN(LocalDateTime prDataIni,
                                                             LocalDateTime prDataFim) {
  return MonthsBetween_ZYN(prDataIni, prDataFim) / 12.0;
}

std::string TData_Padrao_ZYN_Unificado::SegundosToString(int64_t segundos) {
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN does not overflow on negation.
  const uint64_t total = segundos < 0 ? 0 - static_cast<uint64_t>(segundos) : static_cast<uint64_t>(segundos);
  const uint64_t hours = total / 3600;
  std::string out = segundos < 0 ? "-" : "";
  // formatNumber adds no leading zero, hence the manual pad. 3725 seconds give "01:02:05", and
  // 3,600,000 seconds give "1.000:00:00".
  if (hours < 10) out += '0';
  out += br::formatNumber(static_cast<double>(hours), 0);
  out += ':' + twoDigits(static_cast<int>(total % 3600 / 60));
  out += ':' + twoDigits(static_cast<int>(total % 60));
  return out;
}

LocalDateTime TData_Padrao_ZYN_Unificado::TryEncodeTime(uint16_t Sec) {
  // At most 65535 seconds (18:12:15), so the result never leaves 30/12/1899.
  return makeDateTime(1899, 12, 30) + seconds{Sec};
}

LocalDateTime TData_Padrao_ZYN_Unificado::TryEncodeTimeMS(uint64_t Milliseconds) {
  // The milliseconds are dropped and the cast wraps modulo 65536: 70,000,000 ms is 70000 s, which
  // becomes 4464 s, or 01:14:24.
  return TryEncodeTime(static_cast<uint16_t>(Milliseconds / 1000));
}

bool TData_Padrao_ZYN_Unificado::EmHorarioExpediente(LocalDateTime prHora) {
  const int hour = civil(prHora).hour;
  // Only the hour is checked, so the minutes and seconds of 17h are still inside the range.
  return hour >= 7 && hour <= 17;
}

}  // namespace zyn
