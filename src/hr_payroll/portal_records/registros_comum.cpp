/*
 * Reads a pt-BR decimal text into sign and digit strings and writes it with two decimals, working
 * on the digits alone with no floating point. It also copies array members out of received record
 * texts, counting positions in UTF-8 code points, and unquotes array texts in place.
 */
#include "hr_payroll/portal_records/registros_comum.h"

#include <algorithm>

#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// True on empty text too, so an absent part passes here and emptiness is checked separately.
bool soDigitos(std::string_view texto) {
  return std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The byte offset `caracteres` code points after `inicio` (the end when the
// text ends first).
size_t avancaCaracteres(std::string_view texto, size_t inicio, size_t caracteres) {
  size_t pos = inicio;
  for (size_t i = 0; i < caracteres && pos < texto.size(); ++i) decodeUtf8(texto, pos);
  return pos;
}

size_t contaCaracteres(std::string_view texto) {
  size_t n = 0;
  for (size_t pos = 0; pos < texto.size(); ++n) decodeUtf8(texto, pos);
  return n;
}

}  // namespace

// "-1,5" gives negativo, "1" and "5". "1," and ",5" are accepted. "-", ",", "1.5" and "1,2,3" give
// nullopt, the last because "2,3" is not a digit run.
std::optional<DecimalRegional> lerDecimalRegional(std::string_view texto) {
  DecimalRegional numero;
  if (!texto.empty() && (texto.front() == '-' || texto.front() == '+')) {
    numero.negativo = texto.front() == '-';
    texto.remove_prefix(1);
  }
  const size_t virgula = texto.find(',');
  numero.inteiro = std::string(texto.substr(0, virgula));
  if (virgula != std::string_view::npos) numero.fracao = std::string(texto.substr(virgula + 1));
  if (numero.inteiro.empty() && numero.fracao.empty()) return std::nullopt;
  if (!soDigitos(numero.inteiro) || !soDigitos(numero.fracao)) return std::nullopt;
  return numero;
}

// Empty digit runs count as zero, and the sign is ignored.
bool DecimalRegional::zero() const {
  const auto ehZero = [](const std::string& d) { return d.find_first_not_of('0') == std::string::npos; };
  return ehZero(inteiro) && ehZero(fracao);
}

std::string DecimalRegional::comDuasCasas() const {
  // The digits in hundredths, then rounded on the third decimal.
  std::string centesimos = inteiro + (fracao + "00").substr(0, 2);
  // Only the third decimal decides. "9,999" carries through every 9 to "000", then a 1 goes in
  // front, giving "10.00". "0,0049" stays "0.00".
  if (fracao.size() > 2 && fracao[2] >= '5') {
    size_t i = centesimos.size();
    while (i > 0 && centesimos[i - 1] == '9') centesimos[--i] = '0';
    if (i == 0)
      centesimos.insert(0, 1, '1');
    else
      ++centesimos[i - 1];
  }
  // At least one digit before the point.
  if (centesimos.size() < 3) centesimos.insert(0, 3 - centesimos.size(), '0');
  // Drops leading zeros but keeps three digits; on all zeros find_first_not_of gives npos and the
  // minimum keeps "000". ",5" becomes "50", padded to "050", giving "0.50".
  centesimos.erase(0, std::min(centesimos.find_first_not_of('0'), centesimos.size() - 3));
  // So "-0,001" comes out as "0.00", without a sign.
  const bool nulo = centesimos.find_first_not_of('0') == std::string::npos;
  return std::string(negativo && !nulo ? "-" : "") + centesimos.substr(0, centesimos.size() - 2) + "." +
         centesimos.substr(centesimos.size() - 2);
}

void setaMembroArray(TObjetoJson& registro, std::string_view nome, std::string_view prJSONString) {
  if (prJSONString.find(nome) == std::string_view::npos) return;
  const size_t membro = prJSONString.find("\"" + std::string(nome) + "\":");
  const size_t inicio = membro == std::string_view::npos ? 0 : membro;
  const size_t marca = prJSONString.find("\"}]}");
  // The marker's position counted from 1, in characters; 0 when absent.
  const size_t n = marca == std::string_view::npos ? 0 : contaCaracteres(prJSONString.substr(0, marca)) + 1;
  const size_t fim = avancaCaracteres(prJSONString, inicio, n);
  registro.texto(nome) = std::string(prJSONString.substr(inicio, fim - inicio));
}

void desaspaArrays(std::string& prJSONString) {
  std::string texto = replaceAll(prJSONString, "\"[", "[");
  texto = replaceAll(texto, "]\"", "]");
  texto = replaceAll(texto, "\\\"", "\"");
  // The null step runs after the unescape, so an escaped empty lancamentoId is caught too.
  prJSONString = replaceAll(texto, "\"lancamentoId\":\"\"", "\"lancamentoId\":null");
}

}  // namespace zyn::hr_payroll::portal_records
