#pragma once
// Date rules of the business code: month references ("YYYYMM"), month names,
// whole days, months and years between dates, durations and office hours.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"

namespace zyn {

class TData_Padrao_ZYN_Unificado {
 public:
  TData_Padrao_ZYN_Unificado() = delete;

  // Parts of a "YYYYMM" or "YYYYMMDD" text; a short text gives what it has.
  static std::string fAnoAAAAMM(std::string_view prData);
  static std::string fMesAAAAMM(std::string_view prData);
  static int fAnoAAAAMM_Int(std::string_view prData);  // 0 when not numeric
  static int fMesAAAAMM_Int(std::string_view prData);
  static std::string fRefAAAAMMDD(std::string_view prData);
  // "YYYYMMDD" as "DD/MM/YYYY"; no check of the input.
  static std::string GetStringToData(std::string_view prString);
  static int getAnoMes(LocalDateTime Data);  // YYYYMM

  // Every "YYYYMM" from the first reference's month to the last's; each may be
  // written "YYYYMM" or "YYYYMMDD", with or without punctuation. Throws
  // zyn::Exception when the first is greater or either is not a valid month.
  static std::vector<std::string> fListaReferenciasEntre(std::string_view prReferenciaInicial,
                                                         std::string_view prReferenciaFinal);
  // "01" to "12" for a Portuguese month name ("março", "MARÇO"; with prAbrev
  // "mar"), compared without regard to case; empty when unknown.
  static std::string GetMesExtensoToNumeral(std::string_view prMesTexto, bool prAbrev);
  static int GetDiasMes(int prMes, int prAno);  // 0 for a month outside 1..12
  // Day prDia of the month YYYYMM, or its last day when prDia lies beyond it.
  // Throws EConvertError when no such date exists.
  static LocalDateTime GetReferenciaparaData(int prDia, int prReferencia);

  // Steps of 24 hours from the start while before the end (or not after it,
  // counting the first day).
  static int DaysBetween_ZYN(LocalDateTime prDataIni, LocalDateTime prDataFim, bool prContarDiaInicial);
  // Whole calendar months; a day missing in a shorter month stays reduced for
  // the following months (31/01, 29/02, 29/03 ...).
  static int MonthsBetween_ZYN(LocalDateTime prDataIni, LocalDateTime prDataFim);
  static int YearsBetween_ZYN(LocalDateTime prDataIni, LocalDateTime prDataFim);
  static double YearsBetween_Quebrado_ZYN(LocalDateTime prDataIni, LocalDateTime prDataFim);

  // "hh:nn:ss" with at least two hour digits and the thousands dot
  // ("1.000:00:00"); a negative count gets a leading "-".
  static std::string SegundosToString(int64_t segundos);
  // The time of day on 30/12/1899, the date part zero of the Windows programs.
  static LocalDateTime TryEncodeTime(uint16_t Sec);
  // The whole seconds taken to 16 bits, as the Windows programs do.
  static LocalDateTime TryEncodeTimeMS(uint64_t Milliseconds);
  // 07:00:00 to 17:59:59.
  static bool EmHorarioExpediente(LocalDateTime prHora);
};

}  // namespace zyn
