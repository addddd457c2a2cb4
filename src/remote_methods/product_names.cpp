/*
 * Holds the product line the office runs and derives every product-dependent text from it.
 * loadResStr reads the personalisation row through a connection from the caller's factory, decides
 * the line name and the edition mark, publishes both under mutex_ and then runs the registered
 * callbacks. Every reader takes the same lock, so it sees both values from one decision.
 * kModulosEquivalentes pairs the module codes of the two lines for sistemaWebEquivalente, and
 * codigosNovoOrvel feeds the static rule on the personalisation's module list.
 */
#include "remote_methods/product_names.h"

#include <array>
#include <utility>

#include "common/text/strings_padrao.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn {
namespace {

// The same modules, numbered by each line: Nivra code, Novo Orvel code.
constexpr std::array<std::pair<int, int>, 23> kModulosEquivalentes{{
    {50, 1500}, {52, 1501}, {53, 1502}, {54, 1503}, {56, 1504}, {57, 1505}, {58, 1506},  {59, 1507},
    {60, 1508}, {61, 1509}, {62, 1522}, {63, 1511}, {64, 1516}, {65, 1523}, {67, 1512},  {69, 1521},
    {70, 1518}, {71, 1513}, {72, 1514}, {73, 1524}, {74, 1520}, {75, 1519}, {135, 1515},
}};

// The codes that mark the Novo Orvel line in the personalisation (not 1510,
// 1517 to 1521, 1523 or 1524).
const std::vector<std::string>& codigosNovoOrvel() {
  // A function-local static is built once, on the first call, with thread-safe initialisation
  // guaranteed by the language; every later call reuses the same list.
  static const std::vector<std::string> kCodigos{"1500", "1501", "1502", "1503", "1504", "1505",
                                                 "1506", "1507", "1508", "1509", "1511", "1512",
                                                 "1513", "1514", "1515", "1516", "1522"};
  return kCodigos;
}

struct Personalizacao {
  std::string sistemas;
  std::string situacao;
};

// Reads only the first row, and a null column becomes an empty string. An empty BDSITUACAO
// therefore gives no edition mark, and an empty BDSISTEMAS gives the Nivra line. Any failure
// raises to loadResStr.
Personalizacao lerPersonalizacao(TSQLConnectionZYN& conexao) {
  TSQLQueryZYN query(&conexao);
  query.setSQL("select bdsistemas, BDSITUACAO from tpersonalizacao");
  query.Open();  // a failure leaves it closed, and reading a field then raises
  Personalizacao row;
  row.sistemas = query.Fields(0).asString().value_or("");
  row.situacao = query.Fields(1).asString().value_or("");
  query.Close();
  return row;
}

}  // namespace

void TControleNomeSistema::loadResStr(const AbreConexao& abreConexao) {
  std::string sistema(kNivra);
  // Starts from the current mark, so a failed read leaves the mark unchanged while the line falls
  // back to Nivra.
  bool tarsento = Tarsento();
  try {
    std::unique_ptr<TSQLConnectionZYN> conexao = abreConexao();
    const Personalizacao row = lerPersonalizacao(*conexao);
    if (isVezuVeriv(row.sistemas)) sistema = kNovoOrvel;
    tarsento = row.situacao == "W";
  } catch (...) {
    // Whatever went wrong, the office is shown the Nivra line.
    sistema = kNivra;
  }

  // The callbacks are copied under the lock and run after it is released. A callback may therefore
  // call Sistema or RegisterAfterLoadResStr without deadlocking on the non-recursive mutex.
  std::vector<AfterLoadResStr> callbacks;
  {
    const std::lock_guard lock(mutex_);
    sistema_ = std::move(sistema);
    tarsento_ = tarsento;
    callbacks = afterLoadResStr_;
  }
  for (const auto& callback : callbacks) callback();
}

std::string TControleNomeSistema::Sistema() const {
  const std::lock_guard lock(mutex_);
  return sistema_;
}

bool TControleNomeSistema::Tarsento() const {
  const std::lock_guard lock(mutex_);
  return tarsento_;
}

bool TControleNomeSistema::isVezuVeriv() const { return Sistema() != kNivra; }

bool TControleNomeSistema::isVezuVeriv(std::string_view prListaSistemasNaPersonalizacao) {
  return TStrings_Padrao_ZYN_Unificado::ContemString(prListaSistemasNaPersonalizacao, codigosNovoOrvel()) &&
         prListaSistemasNaPersonalizacao.find("50,") == std::string_view::npos;
}

// Both values are copied under one lock, so the name and the mark come from the same decision.
std::string TControleNomeSistema::getTextoSubstituindoSistema(std::string_view prTexto) const {
  std::string sistema;
  bool tarsento;
  {
    const std::lock_guard lock(mutex_);
    sistema = sistema_;
    tarsento = tarsento_;
  }
  const bool novoOrvel = sistema != kNivra;
  // Placeholders are detected in an upper-cased copy, which makes the check case-insensitive. The
  // replacement itself is done by replaceAllIgnoreCase on the original text.
  const std::string upper = upperLatin(prTexto);
  auto contains = [&](std::string_view placeholder) { return upper.find(placeholder) != std::string::npos; };

  std::string result(prTexto);
  if (contains("#SISTEMA#")) result = replaceAllIgnoreCase(prTexto, "#SISTEMA#", sistema);
  if (contains("#&SISTEMA#")) result = "&" + replaceAllIgnoreCase(prTexto, "#&SISTEMA#", sistema);
  if (contains("#SISTEMAAC#")) {
    // E.g. the Novo Orvel line with the mark gives "ZYN Novo Orvel Tarsento", while the Nivra line
    // gives "Drovian NIVRA"; the mark never applies to the Nivra line.
    std::string frase = novoOrvel ? "ZYN " + sistema : "Drovian " + upperLatin(sistema);
    if (novoOrvel && tarsento) frase += " Tarsento";
    result = replaceAllIgnoreCase(prTexto, "#SISTEMAAC#", frase);
  }
  if (contains("#AC#")) result = replaceAllIgnoreCase(prTexto, "#AC#", novoOrvel ? "sistema" : "drovian");
  if (contains("#SISTEMAESR#"))
    result = replaceAllIgnoreCase(prTexto, "#SISTEMAESR#", novoOrvel ? "KZ" : "NIVRA");
  if (contains("#SISTEMAESRA#"))
    result = replaceAllIgnoreCase(prTexto, "#SISTEMAESRA#", novoOrvel ? "KZ" : "QW");
  return result;
}

std::string TControleNomeSistema::getExeName() const { return isVezuVeriv() ? "vezuveriv.exe" : "nivra.exe"; }

int TControleNomeSistema::sistemaWebEquivalente(int prSistema) const {
  const bool novoOrvel = isVezuVeriv();
  for (const auto& [nivra, novoOrvelCode] : kModulosEquivalentes) {
    if (novoOrvel && prSistema == nivra) return novoOrvelCode;
    if (!novoOrvel && prSistema == novoOrvelCode) return nivra;
  }
  return prSistema;
}

void TControleNomeSistema::RegisterAfterLoadResStr(AfterLoadResStr prNotify) {
  const std::lock_guard lock(mutex_);
  afterLoadResStr_.push_back(std::move(prNotify));
}

}  // namespace zyn
