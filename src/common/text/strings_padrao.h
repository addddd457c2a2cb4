#pragma once
// Text rules shared by the business code: digit checks, CSV fields, counting,
// padding and the JSON accent escapes some peers send. Text is UTF-8; lengths
// and removed characters are counted in code points.

#include <string>
#include <string_view>
#include <vector>

namespace zyn {

using TArraySplit = std::vector<std::string>;

class TStrings_Padrao_ZYN_Unificado {
 public:
  TStrings_Padrao_ZYN_Unificado() = delete;

  // False for a blank text; else true when every character (blanks included)
  // is a digit 0-9.
  static bool GetSoNumeros(std::string_view prStr);
  static std::string GetRetornaSoNumeros(std::string_view prStr);
  // Optional leading blanks and sign, then decimal digits of a 32-bit value;
  // 0 on anything else.
  static int GetStrToInt(std::string_view prStr);
  // Without " $ ( ) * , - . / : \ _ | ª º
  static std::string GetTiraTodosSinais(std::string_view prString);

  // Fields of a delimited line. An empty field comes out as one blank and adds
  // a blank to the end of the last field; a trailing delimiter adds no field.
  // With prProcuraSeparador a double-quoted field keeps its delimiters; with
  // prTiraAspasString double quotes are dropped from the fields. A "#" of the
  // input comes back as the delimiter.
  static TArraySplit Split(std::string_view prTexto, char prDelimitador, bool prTiraAspasString,
                           bool prProcuraSeparador);
  // A CSV line split by ";", else by TAB, else by "|"; double quotes dropped.
  static TArraySplit GetQuebraLinhaCSV(std::string_view prLinha);

  // Upper-case comparison, accented letters included; empty texts never match.
  static bool ContemString(std::string_view prStringOrigem,
                           const std::vector<std::string>& prStringsAProcurar);
  static bool GetEndsWithStringArray(std::string_view prCompara,
                                     const std::vector<std::string>& prArrayAComparar, bool prIgnoreCase);
  // Non-overlapping occurrences, from the left; 0 for an empty Value.
  static int GetNVezes(std::string_view Text, std::string_view Value);
  // Puts prPreenche in front while the text is shorter than prTamanho
  // characters; a longer fill may overshoot the width.
  static std::string GetPreencheEsquerda(std::string_view prString, int prTamanho,
                                         std::string_view prPreenche);
  // Shortest text that reads back as the same double, "." as separator:
  // "0.1", "100", "1E20", "1.5E-7".
  static std::string GetFloatToStrBD(double Value);
  // Replaces the lower-case "\u00xx" escapes of the Portuguese letters and
  // of "&"; other escapes stay as they are.
  static std::string fEncodeText(std::string_view prTexto);
};

}  // namespace zyn
