/*
 * Supplies the two queues and their addresses to the publisher and reads back what the fiscal
 * service already holds. The payroll variant has no send type, so its whole queue goes in one POST
 * batch; the fiscal variant leaves out rows with a recorded inconsistency and gives each row a
 * send type for the POST and PUT passes. The fiscal readers each issue one GET and group the reply
 * by company, each group's texts kept in case-insensitive sorted lists that hold the first
 * spelling.
 */
#include "remote_methods/bi/dashboards.h"

#include <map>
#include <optional>
#include <utility>

#include "common/config/secrets.h"
#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::gov_portals {

namespace {

constexpr std::string_view kCaminhoServico = "/zynReport/admin/ws/cliente/";

// colunasFila("X") gives "X.BDCODARQ, X.BDCODEMP, X.BDREF, X.BDCODTIPO, X.BDARQ, X.BDNOMEARQ".
std::string colunasFila(std::string_view alias) {
  const std::string a(alias);
  return a + ".BDCODARQ, " + a + ".BDCODEMP, " + a + ".BDREF, " + a + ".BDCODTIPO, " + a + ".BDARQ, " + a +
         ".BDNOMEARQ";
}

// Texts kept in order without regard to letter case, each once, as the
// Windows programs' sorted lists keep them.
class ListaOrdenada {
 public:
  // The upper-cased text is the key and emplace keeps the first spelling: "abc" then "ABC" leaves
  // one entry, "abc", and json() lists entries in key order.
  void adiciona(std::string texto) { itens_.emplace(upperLatin(texto), std::move(texto)); }
  JsonValue json() const {
    JsonValue r = JsonValue::array();
    for (const auto& [chave, texto] : itens_) r.append(JsonValue::string(texto));
    return r;
  }

 private:
  std::map<std::string, std::string> itens_;
};

// Items are keyed by upper-cased text and keep the spelling of their first insertion; procura
// gives null for an unknown text, and obtem creates a default value.
template <class T>
struct PorTexto {
  struct Item {
    std::string texto;
    T valor;
  };
  std::map<std::string, Item> itens;

  T* procura(const std::string& texto) {
    const auto it = itens.find(upperLatin(texto));
    return it == itens.end() ? nullptr : &it->second.valor;
  }
  T& obtem(const std::string& texto) {
    return itens.try_emplace(upperLatin(texto), Item{texto, T{}}).first->second.valor;
  }
};

// "YYYY-MM-DD" (anything after the tenth character ignored) to "YYYYMM".
std::string chaveMes(const std::string& referencia) {
  const std::string data = referencia.substr(0, 10);
  const auto digitos = [&](size_t de, size_t n) {
    for (size_t i = de; i < de + n; ++i)
      if (i >= data.size() || data[i] < '0' || data[i] > '9') return false;
    return true;
  };
  if (data.size() == 10 && digitos(0, 4) && data[4] == '-' && digitos(5, 2) && data[7] == '-' &&
      digitos(8, 2) &&
      isValidDate(std::stoi(data.substr(0, 4)), std::stoi(data.substr(5, 2)), std::stoi(data.substr(8, 2))))
    return data.substr(0, 4) + data.substr(5, 2);
  throw EConvertError("'" + referencia + "' is not a valid date");
}

// The elements of the reply, or why there are none: an empty reply gives
// the empty text, one that is no JSON array "[]".
std::optional<JsonValue> lerResposta(const std::string& resposta, std::string& semArray) {
  if (trim(resposta).empty()) {
    semArray.clear();
    return std::nullopt;
  }
  std::optional<JsonValue> json = JsonValue::parse(resposta);
  if (!json || !json->isArray()) {
    semArray = "[]";
    return std::nullopt;
  }
  return json;
}

}  // namespace

std::string TDashboard_Online_Folha::GetSQLTransmissao() const {
  return "SELECT " + colunasFila("X") + " FROM VRH_DASHBOARD_TARQUIVO X";
}
std::string TDashboard_Online_Folha::GetHashDashboard() const {
  return ambiente().secrets.getOr(kSegredoHash, kHashPadrao);
}
std::string TDashboard_Online_Folha::GetURLPrincipal() const {
  return hostRelatorios() + std::string(kCaminhoServico) + "graficoFolha/";
}
std::string TDashboard_Online_Folha::GetURLValores() const {
  return hostRelatorios() + std::string(kCaminhoServico) + "graficoFolha/valor.php";
}

// BDCODTIPOENVIO is renamed BDREQUESTTYPE, the column the publisher's passes filter on.
std::string TDashboard_Online_Fiscal::GetSQLTransmissao() const {
  return "SELECT " + colunasFila("DT") +
         ", DT.BDCODTIPOENVIO AS BDREQUESTTYPE FROM VEF_DASHBOARD_TARQUIVO DT WHERE NOT EXISTS (SELECT 1 "
         "FROM "
         "VEF_DASHBOARD_TINCONSISTENCIA DI WHERE DI.BDCODEMP = DT.BDCODEMP AND DI.BDCODARQ = DT.BDCODARQ) "
         "ORDER BY DT.BDCODTIPOENVIO";
}
std::string TDashboard_Online_Fiscal::GetHashDashboard() const {
  return ambiente().secrets.getOr(kSegredoHash, kHashPadrao);
}
std::string TDashboard_Online_Fiscal::GetURLPrincipal() const {
  return hostRelatorios() + std::string(kCaminhoServico) + "graficoFiscal";
}
std::string TDashboard_Online_Fiscal::GetURLValores() const {
  return hostRelatorios() + std::string(kCaminhoServico) + "graficoFiscal/valor.php";
}

// Every company in empresas is seeded first, so each appears even without months, and reply
// entries for other companies are skipped. An empty or non-array reply, though, returns before any
// of them is listed. Months come as "YYYYMM" in ascending order, each with its unique faturamento
// texts, letter case ignored.
std::string TDashboard_Online_Fiscal::GetFaturamentosEnviadosPorEmpresaERef(const JsonValue& empresas) {
  using Meses = std::map<std::string, ListaOrdenada>;
  PorTexto<Meses> lista;
  for (const auto& e : empresas.elements()) lista.obtem(e.text());

  std::string semArray;
  const auto resposta = lerResposta(SendRequest(TRequestType::trtGet, {}), semArray);
  if (!resposta) return semArray;
  for (const auto& elemento : resposta->elements()) {
    if (!elemento.isObject()) continue;
    // A member of another kind than text is there, reading as empty.
    const JsonValue* faturamento = elemento.find("faturamento");
    if (!faturamento || trim(faturamento->text()).empty()) continue;
    const JsonValue* empresa = elemento.find("empresa_id");
    const JsonValue* referencia = elemento.find("referencia");
    if (!empresa || !referencia) continue;
    Meses* meses = lista.procura(empresa->text());
    if (meses == nullptr) continue;
    (*meses)[chaveMes(referencia->text())].adiciona(faturamento->text());
  }

  JsonValue r = JsonValue::array();
  for (const auto& [chave, item] : lista.itens) {
    JsonValue referencias = JsonValue::array();
    for (const auto& [mes, ordens] : item.valor) {
      JsonValue m = JsonValue::object();
      m.add("referencia", JsonValue::string(mes));
      m.add("ordens", ordens.json());
      referencias.append(std::move(m));
    }
    JsonValue o = JsonValue::object();
    o.add("empresa_id", JsonValue::string(item.texto));
    o.add("", JsonValue::object());
    o.add("referencias", std::move(referencias));
    r.append(std::move(o));
  }
  return r.toJson();
}

// Only companies met in the reply with a non-blank imposto_id appear, ordered by upper-cased id.
std::string TDashboard_Online_Fiscal::GetImpostosEnviadosPorEmpresa() {
  std::string semArray;
  const auto resposta = lerResposta(SendRequest(TRequestType::trtGet, {}), semArray);
  if (!resposta) return semArray;
  PorTexto<ListaOrdenada> lista;
  for (const auto& elemento : resposta->elements()) {
    if (!elemento.isObject()) continue;
    const JsonValue* imposto = elemento.find("imposto_id");
    if (!imposto || trim(imposto->text()).empty()) continue;
    const JsonValue* empresa = elemento.find("empresa_id");
    if (!empresa) continue;
    lista.obtem(empresa->text()).adiciona(imposto->text());
  }
  JsonValue r = JsonValue::array();
  for (const auto& [chave, item] : lista.itens) {
    JsonValue o = JsonValue::object();
    o.add("empresa_id", JsonValue::string(item.texto));
    o.add("impostos", item.valor.json());
    r.append(std::move(o));
  }
  return r.toJson();
}

}  // namespace zyn::gov_portals
