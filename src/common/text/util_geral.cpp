/*
 * Implements the shared helpers over UTF-8 text, decoding one code point at a time with decodeUtf8
 * so padding, filters and counts work in characters, not bytes. filterCharacters is the common
 * walk: it hands each code point with its raw bytes to a callback that appends to the output, and
 * fExplode and CountChars reuse it only for the walk, keeping their own results. The dialog
 * functions resolve a default button, map it to its mr answer and write one log line through
 * TDialogosSemTela. The zyn.env reader, date parsing and scheduling rules build on the br_format,
 * win1252 and clock helpers.
 */
#include "common/text/util_geral.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/core/exceptions.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;
namespace {

// Byte offsets where each character begins, plus the end of the text.
std::vector<size_t> characterStarts(std::string_view text) {
  // Each decodeUtf8 call advances `pos` past one character, so a text of n characters gives n + 1
  // offsets and starts[k] is where the k-th character (from 0) begins.
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    decodeUtf8(text, pos);
  }
  starts.push_back(text.size());
  return starts;
}

std::string repeated(char32_t fill, size_t count) {
  std::string one;
  appendUtf8(one, fill);
  std::string out;
  // The fill is encoded once and copied `count` times, so a multi-byte fill such as a Latin letter
  // still counts as one character per copy.
  out.reserve(one.size() * count);
  for (size_t i = 0; i < count; ++i) out += one;
  return out;
}

// Walks the text a character at a time; `keep` sees the code point and its
// original bytes, so malformed sequences pass through unchanged.
template <class Keep>
std::string filterCharacters(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t cp = decodeUtf8(text, pos);
    // The raw bytes, not a re-encoding of `cp`, are handed on, so a callback that keeps a
    // character reproduces it exactly.
    const std::string_view bytes = text.substr(start, pos - start);
    keep(cp, bytes, out);
  }
  return out;
}

bool isSpecial(char32_t cp) {
  switch (cp) {
    case U'"':
    case U'#':
    case U'$':
    case U'%':
    case U'&':
    case U'\'':
    case U'(':
    case U')':
    case U'*':
    case U',':
    case U'-':
    case U'.':
    case U'/':
    case U':':
    case U';':
    case U'@':
    case U'\\':
    case U'_':
    case U'`':
    case U'|':
    // These four non-ASCII signs are removed here, while plainLetter maps ª, ° and º to letters,
    // so fTiraAcentos keeps them as letters.
    case U'ª':
    case U'°':
    case U'´':
    case U'º': return true;
    default: return false;
  }
}

char plainLetter(char32_t cp) {
  switch (cp) {
    case U'á':
    case U'ã':
    case U'â':
    case U'à':
    case U'ä':
    case U'ª': return 'a';
    case U'é':
    case U'ê':
    case U'è': return 'e';
    case U'í':
    case U'ì': return 'i';
    case U'ó':
    case U'õ':
    case U'ô':
    case U'ò':
    case U'ö':
    case U'º':
    case U'°': return 'o';
    case U'ú':
    case U'ù': return 'u';
    case U'ç': return 'c';
    case U'Á':
    case U'Ã':
    case U'Â':
    case U'À':
    case U'Ä': return 'A';
    case U'É':
    case U'Ê':
    case U'È': return 'E';
    case U'Í':
    case U'Ì': return 'I';
    case U'Ó':
    case U'Õ':
    case U'Ô':
    case U'Ò':
    case U'Ö': return 'O';
    case U'Ú':
    case U'Ù': return 'U';
    case U'Ç': return 'C';
    // 0 means no plain equivalent, and fTiraAcentos then copies the original bytes.
    default: return 0;
  }
}

bool isOneCharacter(std::string_view text) {
  if (text.empty()) return false;
  size_t pos = 0;
  decodeUtf8(text, pos);
  // True only when the whole text decodes as a single character, which is what CountChars needs
  // from its argument.
  return pos == text.size();
}

size_t firstCharacterSize(std::string_view text) {
  size_t pos = 0;
  if (!text.empty()) decodeUtf8(text, pos);
  return pos;
}

// The part of the date text under the letter's run in the format: from the
// letter's first position, as many characters as the letter occurs.
std::string_view datePart(std::string_view text, std::string_view lowerFormat, char letter) {
  const size_t pos = lowerFormat.find(letter);
  // An absent letter, or one standing beyond the end of the text, gives an empty part, which
  // parseWholeInteger then rejects. For "dd/mm/yyyy" the day is 2 characters from 0, the month 2
  // from 3 and the year 4 from 6.
  if (pos == std::string_view::npos || pos >= text.size()) return {};
  // The run length is the total count of the letter in the format, so the letter must appear in
  // one unbroken run for the part to line up.
  const auto count = static_cast<size_t>(std::count(lowerFormat.begin(), lowerFormat.end(), letter));
  return text.substr(pos, count);
}

}  // namespace

// Each overload is a linear search; the initializer_list forms serve literal lists at the call
// site.
bool fIn(int value, std::span<const int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(std::string_view value, std::span<const std::string> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(uint32_t value, std::span<const uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(std::string_view value, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(uint32_t value, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
// Forwards to fIn, with the same linear search.
bool InIntegerUnificado(int value, std::span<const int> set) { return fIn(value, set); }
bool InIntegerUnificado(int value, std::initializer_list<int> set) { return fIn(value, set); }

std::string fPreencheEsquerdaDWZYN(std::string_view text, int size, char32_t fill) {
  if (size <= 0) return {};
  const std::vector<size_t> starts = characterStarts(text);
  const size_t count = starts.size() - 1;
  const auto wanted = static_cast<size_t>(size);
  // A text at least as long is cut from the left: ("abcdef", 4) starts at starts[2] and gives
  // "cdef". A shorter one gets fill copies in front: ("abc", 5, '0') gives "00abc".
  if (count >= wanted) return std::string(text.substr(starts[count - wanted]));
  return repeated(fill, wanted - count) + std::string(text);
}

std::string fPreencheDireitaDWZYN(std::string_view text, int size, char32_t fill) {
  if (size <= 0) return {};
  const std::vector<size_t> starts = characterStarts(text);
  const size_t count = starts.size() - 1;
  const auto wanted = static_cast<size_t>(size);
  // Right padding keeps the first `size` characters: ("abcdef", 4) ends at starts[4] and gives
  // "abcd"; ("abc", 5, '0') gives "abc00".
  if (count >= wanted) return std::string(text.substr(0, starts[wanted]));
  return std::string(text) + repeated(fill, wanted - count);
}

std::string fEliminaCaracteresEspeciais(std::string_view text, std::initializer_list<std::string_view> keep) {
  return filterCharacters(text, [&](char32_t cp, std::string_view bytes, std::string& out) {
    // `keep` is compared with the character's bytes as a whole, so an entry longer than one
    // character never matches and keeps nothing.
    if (!isSpecial(cp) || std::find(keep.begin(), keep.end(), bytes) != keep.end()) out += bytes;
  });
}

std::string fTiraAcentos(std::string_view text) {
  return filterCharacters(text, [](char32_t cp, std::string_view bytes, std::string& out) {
    const char plain = plainLetter(cp);
    if (plain)
      out += plain;
    else
      out += bytes;
  });
}

std::string fSohNumeros(std::string_view text) { return digitsOnly(text); }
std::string fRetornaSoNumeros(std::string_view text) { return digitsOnly(text); }

std::string fSohLetras(std::string_view text) {
  std::string out;
  for (const char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
  return out;
}

std::string CleanTags(std::string_view text) {
  // Both markers are removed wherever they stand, with exact letter case.
  return replaceAll(replaceAll(text, "<send>", ""), "<abort>", "");
}

int CountChars(std::string_view text, std::string_view character) {
  if (!isOneCharacter(character)) return 0;
  int count = 0;
  filterCharacters(text, [&](char32_t, std::string_view bytes, std::string&) {
    // Byte comparison of whole characters means "é" is counted only when spelled with the same
    // bytes as `character`.
    if (bytes == character) ++count;
  });
  return count;
}

double fRetornaValor(std::string_view text) {
  // Dots become commas so both separators reach the Brazilian parser as its decimal comma: "12.5"
  // and "12,5" read alike.
  const std::string commas = replaceAll(text, ".", ",");
  std::string_view number = trim(commas);
  // A plain decimal number with an optional exponent; words such as "inf" or
  // "nan" are no amount.
  if (number.find_first_not_of("0123456789,+-eE") != std::string_view::npos) return 0;
  // A leading "+" is dropped unless a "-" follows it, so "+-1" reaches the parser as written and
  // gives 0 unless the parser accepts it.
  if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.remove_prefix(1);
  return br::parseNumber(number).value_or(0.0);
}

std::string fTrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

std::string FBFormataValor(Money amount) {
  // Money keeps four decimals, so the last two of the six are always zero.
  const std::string brazilian = br::formatNumber(amount, 4, false);
  // The Brazilian comma becomes the SQL decimal point, and the two appended zeros extend the four
  // decimals to six.
  return replaceAll(brazilian, ",", ".") + "00";
}

std::string FBStringQuotedOrNull(std::string_view text) {
  // Blankness is judged on the trimmed text, but a text that is not blank is quoted untrimmed.
  return trim(text).empty() ? "null" : quotedSql(text);
}

// Zero is written as null.
std::string FBIntToStrOrNull(int64_t value) { return value == 0 ? "null" : std::to_string(value); }

std::vector<std::string> fExplode(std::string_view text, std::string_view separator,
                                  std::string_view enclosing) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  fields.emplace_back();
  // Only the first character of `enclosing` opens a field, while the whole `enclosing` closes it.
  const std::string_view enclosingFirst = enclosing.substr(0, firstCharacterSize(enclosing));
  filterCharacters(text, [&](char32_t, std::string_view bytes, std::string&) {
    std::string& field = fields.back();
    if (bytes != separator) {
      field += bytes;
      return;
    }
    // A field is open when it starts with the opening character and the text after that character
    // does not yet contain `enclosing`. For `"a,b",c` with "," and `"` the first comma joins `"a`,
    // the second finds `"` after the opening one, giving `"a,b"` and `c`.
    const bool open =
        !enclosing.empty() && !field.empty() &&
        std::string_view(field).substr(0, enclosingFirst.size()) == enclosingFirst &&
        std::string_view(field).substr(enclosingFirst.size()).find(enclosing) == std::string_view::npos;
    if (open)
      field += bytes;
    else
      fields.emplace_back();
  });
  return fields;
}

LocalDateTime StrToDateFormat(std::string_view text, std::string_view format,
                              std::optional<LocalDateTime> fallback) {
  const std::string lowerFormat = lowerAscii(format);
  const int year = parseWholeInteger<int>(datePart(text, lowerFormat, 'y'));
  const int month = parseWholeInteger<int>(datePart(text, lowerFormat, 'm'));
  const int day = parseWholeInteger<int>(datePart(text, lowerFormat, 'd'));
  // Only the date parts are read; the result carries no time of day. Integer parse errors have
  // already thrown, so the fallback covers only impossible dates such as month 13.
  if (const auto date = tryMakeDateTime(year, month, day)) return *date;
  if (fallback) return *fallback;
  throw EConvertError("Invalid argument to date encode");
}

int GetUltimoDiaMes(int month, int year) { return daysInMonth(year, month); }

bool foraDoExpediente(const Clock& clock) {
  const int hour = civil(clock.now()).hour;
  // Hours 0 to 5 and 20 to 23 are outside office hours.
  return hour < 6 || hour >= 20;
}

int drawMinutoSorteio() {
  std::random_device seed;
  // Each call seeds a fresh generator, so callers draw once and keep the minute.
  std::mt19937 rng(seed());
  return drawMinutoSorteio(rng);
}

bool getDeveRodarProcesso1xDia(int modo, int64_t codigoCliente, std::string_view hora, const Clock& clock,
                               int minutoSorteio) {
  const LocalDateTime now = clock.now();
  const CivilTime time = civil(now);
  if (modo == 0) {
    // The last decimal digit of the code, made positive for negative codes: -37 gives 7.
    const int digit = static_cast<int>(codigoCliente % 10 < 0 ? -(codigoCliente % 10) : codigoCliente % 10);
    // For digit 4 the work starts at hour 12 on even days of the month and at 13 on odd days.
    // Because the minute is checked separately, only minutes from `minutoSorteio` on count within
    // every qualifying hour.
    const int threshold = time.day % 2 == 0 ? 8 + digit : 17 - digit;
    return time.hour >= threshold && time.minute >= minutoSorteio;
  }
  // `hora` must match exactly, for example "09:00", so other minutes or spacings never match.
  if (modo == 1) return br::formatDateTime(now, "hh") + ":00" == hora;
  return false;
}

std::string fDirBarra(std::string_view path) {
  // A path already ending in "/" is returned unchanged.
  if (path.empty() || path.back() == '/') return std::string(path);
  return std::string(path) + "/";
}

std::string ReadParametroTalvo(const fs::path& arquivo, std::string_view nome) {
  try {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A read failure returns empty at once rather than searching partial text.
    if (in.bad()) return {};
    std::string texto = bytes.str();
    constexpr std::string_view kMarcaUtf8 = "\xEF\xBB\xBF";
    // With the UTF-8 mark the text is used after removing the mark; without it the whole file goes
    // through fromWin1252.
    if (texto.starts_with(kMarcaUtf8))
      texto.erase(0, kMarcaUtf8.size());
    else
      texto = fromWin1252(texto);

    const std::string procurado = upperLatin(nome);
    size_t inicio = 0;
    while (inicio < texto.size()) {
      size_t fim = texto.find_first_of("\r\n", inicio);
      if (fim == std::string::npos) fim = texto.size();
      const std::string_view linha = std::string_view(texto).substr(inicio, fim - inicio);
      // CR LF counts as one break; at the end of the text `inicio` passes the size and the loop
      // ends.
      inicio = fim + (texto.compare(fim, 2, "\r\n") == 0 ? 2 : 1);
      // Only the raw first character is tested for ";" or "[", so a comment preceded by blanks is
      // still read as a line.
      if (trim(linha).empty() || linha.front() == ';' || linha.front() == '[') continue;
      const size_t igual = linha.find('=');
      if (igual == std::string_view::npos) continue;
      // The name is not trimmed, so blanks before "=" become part of the name and then match
      // nothing without them; the value keeps any blanks it has.
      if (upperLatin(linha.substr(0, igual)) == procurado) return std::string(linha.substr(igual + 1));
    }
  } catch (...) {
    // A file that cannot be read counts as a file without the name.
  }
  return {};
}

bool IsProjectDebug(const fs::path& programa) {
  const std::string nome = upperAscii(programa.filename().string());
  for (const std::string_view release : {"NIVRA", "ZORIRIZEVUDEREZAZER", "VEZUVERIV"}) {
    // The comparison is on the upper-cased file name only, so any folder and letter case match.
    if (nome == release || nome == std::string(release) + ".EXE") return false;
  }
  return true;
}

std::string TValueString::getValue() const {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, bool>) {
          return value ? "True" : "False";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(value);
        } else if constexpr (std::is_same_v<T, double>) {
          char buffer[64];
          // General format with 15 significant digits, then the decimal point becomes a comma: 1.5
          // gives "1,5".
          const auto result =
              std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
          return replaceAll(std::string_view(buffer, result.ptr - buffer), ".", ",");
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else {
          // A value that equals its own date, that is midnight, prints as a date only; any other
          // time prints date and time.
          return dateOf(value) == value ? br::formatDate(value) : br::formatDateTime(value);
        }
      },
      TValueVar::getValue());
}

namespace {

int resultadoDoBotao(TMsgDlgBtn botao) {
  switch (botao) {
    case TMsgDlgBtn::mbYes: return mrYes;
    case TMsgDlgBtn::mbNo: return mrNo;
    case TMsgDlgBtn::mbOK: return mrOk;
    case TMsgDlgBtn::mbCancel: return mrCancel;
    case TMsgDlgBtn::mbAbort: return mrAbort;
    case TMsgDlgBtn::mbRetry: return mrRetry;
    case TMsgDlgBtn::mbIgnore: return mrIgnore;
    case TMsgDlgBtn::mbAll: return mrAll;
    case TMsgDlgBtn::mbNoToAll: return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll: return mrYesToAll;
    case TMsgDlgBtn::mbHelp: return mrNone;  // help opens help; it closes nothing
    case TMsgDlgBtn::mbClose: return mrClose;
  }
  // Reached only for a value outside the enumeration.
  return mrNone;
}

std::string_view legendaPadrao(TMsgDlgBtn botao) {
  switch (botao) {
    case TMsgDlgBtn::mbYes: return "Sim";
    case TMsgDlgBtn::mbNo: return "Não";
    case TMsgDlgBtn::mbOK: return "OK";
    case TMsgDlgBtn::mbCancel: return "Cancelar";
    case TMsgDlgBtn::mbAbort: return "Abortar";
    case TMsgDlgBtn::mbRetry: return "Repetir";
    case TMsgDlgBtn::mbIgnore: return "Ignorar";
    case TMsgDlgBtn::mbAll: return "Todos";
    case TMsgDlgBtn::mbNoToAll: return "Não para todos";
    case TMsgDlgBtn::mbYesToAll: return "Sim para todos";
    case TMsgDlgBtn::mbHelp: return "Ajuda";
    case TMsgDlgBtn::mbClose: return "Fechar";
  }
  // Reached only for a value outside the enumeration.
  return {};
}

std::string tituloDoTipo(TMsgDlgType tipo, const std::string& tituloAplicacao) {
  switch (tipo) {
    case TMsgDlgType::mtWarning: return "Atenção!";
    case TMsgDlgType::mtError: return "Erro!";
    case TMsgDlgType::mtInformation: return "Informação!";
    case TMsgDlgType::mtConfirmation: return "Confirmação!";
    case TMsgDlgType::mtCustom: return tituloAplicacao;
  }
  return tituloAplicacao;
}

void registrarDialogo(const TDialogosSemTela& dialogos, std::string_view titulo, std::string_view mensagem,
                      const std::vector<std::string>& legendas, std::string_view resposta) {
  if (!dialogos.log) return;
  std::string linha;
  // The title and a space come first only when there is a title, so the line reads "title message
  // | Botões: ... | Resposta automática: ...".
  if (!titulo.empty()) (linha += titulo) += " ";
  // Placeholder replacement applies to the message only, not to the title or captions.
  linha += dialogos.substituiNomeSistema ? dialogos.substituiNomeSistema(mensagem) : std::string(mensagem);
  linha += " | Botões: " + join(legendas, ", ");
  (linha += " | Resposta automática: ") += resposta;
  dialogos.log(linha);
}

}  // namespace

int MsgOK(const TDialogosSemTela& dialogos, std::string_view mensagem) {
  registrarDialogo(dialogos, dialogos.tituloAplicacao, mensagem, {"OK"}, "OK");
  return mrOk;
}

int MessageDlgZYNGlobal(const TDialogosSemTela& dialogos, std::string_view mensagem, TMsgDlgType tipo,
                        std::span<const TMsgDlgBtn> botoes, std::span<const std::string> legendas,
                        int indicePadrao, [[maybe_unused]] int helpContext,
                        [[maybe_unused]] bool duasLinhas) {
  std::vector<std::string> textos;
  // Captions pair with buttons by position; buttons beyond `legendas` take their standard caption.
  for (size_t i = 0; i < botoes.size(); ++i)
    textos.push_back(i < legendas.size() ? legendas[i] : std::string(legendaPadrao(botoes[i])));

  std::optional<size_t> padrao;
  if (indicePadrao >= 0 && static_cast<size_t>(indicePadrao) < legendas.size()) {
    for (size_t i = 0; i < textos.size(); ++i) {
      // The loop does not stop, so with repeated captions the last matching button wins.
      if (textos[i] == legendas[indicePadrao]) padrao = i;
    }
  }
  if (!padrao) {
    for (const TMsgDlgBtn preferido : {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbYes, TMsgDlgBtn::mbRetry}) {
      const auto it = std::find(botoes.begin(), botoes.end(), preferido);
      if (it != botoes.end()) {
        padrao = static_cast<size_t>(it - botoes.begin());
        break;
      }
    }
  }
  // Falls back to the first button; without buttons `padrao` stays empty, the answer is mrNone and
  // the log shows "nenhuma".
  if (!padrao && !botoes.empty()) padrao = 0;

  const int resposta = padrao ? resultadoDoBotao(botoes[*padrao]) : mrNone;
  registrarDialogo(dialogos, tituloDoTipo(tipo, dialogos.tituloAplicacao), mensagem, textos,
                   padrao ? textos[*padrao] : std::string("nenhuma"));
  return resposta;
}

}  // namespace zyn
