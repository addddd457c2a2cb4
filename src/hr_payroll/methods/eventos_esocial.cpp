/*
 * Builds eSocial employer inscriptions and event ids, and counts the event table's rows per
 * status. An id joins four parts: the inscription type, the inscription padded to 14 digits, the
 * clock's second, and a five-digit sequence that MutexIdEvento_ keeps rising within that second.
 * getTotais holds FCS_ while it refreshes a copy of the table older than five seconds. It then
 * counts the copy's rows in seven buckets, once for all companies and once for the asked one.
 */
#include "hr_payroll/methods/eventos_esocial.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <thread>

#include "common/text/br_format.h"
#include "common/text/tax_numbers.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn::hr_payroll {

namespace {

// The sequence fills five digits, so one second can hand out at most 99,999 ids.
constexpr int32_t kMaximoSequencia = 99'999;
constexpr auto kIntervaloAtualizacao = std::chrono::seconds(5);
// Legal natures whose inscription keeps all 14 digits; any other 14-character one is cut to its
// 8-character root.
constexpr std::array<int32_t, 5> kNaturezasCnpjCompleto = {1015, 1040, 1074, 1163, 1341};
// The status answered for each bucket (index = bucket - 1).
constexpr std::array<int32_t, 7> kStatusDoGrupo = {1, 2, 3, 4, 5, 7, 10};

std::string somenteNumeros(std::string_view texto) {
  std::string numeros;
  for (char c : texto)
    if (c >= '0' && c <= '9') numeros.push_back(c);
  return numeros;
}

// Keeps the first tamanho characters of a longer text, then pads on the left: ("42", 5, '0') gives
// "00042".
std::string preencheEsquerda(std::string texto, size_t tamanho, char com) {
  if (texto.size() > tamanho) texto.resize(tamanho);
  return std::string(tamanho - texto.size(), com) + texto;
}

}  // namespace

// A 14-character number is 1 when its check digits pass or every character is the same, else 3; 11
// characters give 2 and 12 give 4.
int32_t GetTipoInscricaoEmpregador(std::string_view prInscricao) {
  const std::string numero = TCNPJ_CPF_CGC_Unificado::SemPontuacao(prInscricao);
  switch (numero.size()) {
    case 14: {
      const char primeiro = static_cast<char>(std::toupper(static_cast<unsigned char>(numero[0])));
      const bool repetido = std::all_of(numero.begin(), numero.end(), [&](char c) {
        return std::toupper(static_cast<unsigned char>(c)) == primeiro;
      });
      return TCNPJ_CPF_CGC_Unificado::fCGCCorreto(numero) || repetido ? 1 : 3;
    }
    case 11: return 2;
    case 12: return 4;
    default: return 0;
  }
}

// A non-empty prInscricaoSO replaces prInscricao, and letters are uppercased before the length is
// checked.
std::string GetInscricaoEmpregador(std::string_view prInscricao, int32_t prNatJur,
                                   std::string_view prInscricaoSO) {
  std::string numero =
      TCNPJ_CPF_CGC_Unificado::SemPontuacao(prInscricaoSO.empty() ? prInscricao : prInscricaoSO);
  for (char& c : numero) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool completo = std::find(kNaturezasCnpjCompleto.begin(), kNaturezasCnpjCompleto.end(), prNatJur) !=
                        kNaturezasCnpjCompleto.end();
  // A nature outside the list keeps the root: a 14-character number with nature 2062 answers its
  // first 8 characters.
  if (numero.size() == 14 && !completo) numero.resize(8);
  return numero;
}

// Only digits count, then zeros go on the right: the root "12345678" gives "12345678000000"; a
// longer text is kept whole.
std::string GetInscricaoEmpregadorId(std::string_view prInscricao) {
  std::string numeros = somenteNumeros(prInscricao);
  if (numeros.size() < 14) numeros.append(14 - numeros.size(), '0');
  return numeros;
}

// The refresh time starts at construction, so getTotais reads the empty list until five seconds
// have passed.
EventosESocial::EventosESocial(const Clock& clock, AbreConexao abreConexao)
    : clock_(clock), abreConexao_(std::move(abreConexao)), FUltimaAtualizacao_(clock.steadyNow()) {}

std::string EventosESocial::GetIdEventoeSocial(std::string_view prCnpj, int32_t prNatJur) {
  const std::string tipo = std::to_string(GetTipoInscricaoEmpregador(prCnpj));
  const std::string inscricao = GetInscricaoEmpregadorId(GetInscricaoEmpregador(prCnpj, prNatJur, {}));
  std::string carimbo;
  int32_t sequencia = 0;
  {
    std::lock_guard lock(MutexIdEvento_);
    carimbo = br::formatDateTime(clock_.now(), "yyyymmddhhnnss");
    // A second whose sequences are spent: the next second starts anew. The
    // wait ends when the clock moves on, about a second at most.
    while (carimbo == DataHoraUltEmissao_ && SeqUltEmissao_ >= kMaximoSequencia) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      carimbo = br::formatDateTime(clock_.now(), "yyyymmddhhnnss");
    }
    // A new second restarts at 1; three ids in one second get 1, 2 and 3.
    SeqUltEmissao_ = carimbo == DataHoraUltEmissao_ ? SeqUltEmissao_ + 1 : 1;
    DataHoraUltEmissao_ = carimbo;
    sequencia = SeqUltEmissao_;
  }
  // For a CNPJ the id is 36 characters: "ID", then 1, 14, 14 and 5.
  return "ID" + tipo + inscricao + carimbo + preencheEsquerda(std::to_string(sequencia), 5, '0');
}

// Runs with FCS_ held by getTotais and opens a new connection each time. The list is swapped only
// after every row is read, so a failing read keeps the old copy; with the time not moved, the next
// call retries.
void EventosESocial::atualizaTotaisCache() {
  std::unique_ptr<TSQLConnectionZYN> conexao = abreConexao_();
  TSQLQueryZYN query(conexao.get());
  query.setSQL(
      "SELECT BDCODEMP, BDDATAENVIAREVT, BDSTATUS FROM VRH_ESOCIAL_TARQUIVO WHERE BDSTATUS IN (0,1,2,3,4,9)");
  query.openOrRaise();
  std::vector<Registro> lista;
  for (; !query.Eof(); query.Next())
    lista.push_back({static_cast<int32_t>(query.FieldByName("BDCODEMP").asInt64().value_or(0)),
                     query.FieldByName("BDDATAENVIAREVT").asDateTime(),
                     static_cast<int32_t>(query.FieldByName("BDSTATUS").asInt64().value_or(0))});
  query.Close();
  FCacheListaTotais_ = std::move(lista);
}

JsonValue EventosESocial::getTotais(std::string_view prData, int32_t prEmpresa) {
  std::lock_guard lock(FCS_);
  if (clock_.steadyNow() - FUltimaAtualizacao_ > kIntervaloAtualizacao) {
    atualizaTotaisCache();
    FUltimaAtualizacao_ = clock_.steadyNow();
  }
  // A date that does not parse counts from the clock's now.
  const LocalDateTime referencia = br::parseDate(prData).value_or(clock_.now());
  std::array<int64_t, 7> todas{};
  std::array<int64_t, 7> daEmpresa{};
  for (const Registro& r : FCacheListaTotais_) {
    size_t grupo = 0;
    // Status 0 or 9 with a sending date after the reference goes to bucket 5 (answered as 7).
    // Otherwise 0 to 4 keep their index and are answered one higher (0 as 1), and any other 9 goes
    // to bucket 6 (answered as 10).
    if ((r.status == 0 || r.status == 9) && r.envio && *r.envio > referencia)
      grupo = 5;
    else if (r.status >= 0 && r.status <= 4)
      grupo = static_cast<size_t>(r.status);
    else if (r.status == 9)
      grupo = 6;
    else
      continue;
    ++todas[grupo];
    if (r.empresa == prEmpresa) ++daEmpresa[grupo];
  }
  JsonValue totais = JsonValue::array();
  // Only buckets with rows are emitted; the all-companies rows carry a null BDCODEMP and come
  // first.
  auto emite = [&](const std::array<int64_t, 7>& contagens, std::optional<int32_t> empresa) {
    for (size_t grupo = 0; grupo < contagens.size(); ++grupo) {
      if (contagens[grupo] == 0) continue;
      JsonValue item = JsonValue::object();
      item.add("BDCODEMP", empresa ? JsonValue::number(int64_t{*empresa}) : JsonValue());
      item.add("BDSTATUS", JsonValue::number(int64_t{kStatusDoGrupo[grupo]}));
      item.add("BDTOTAL", JsonValue::number(contagens[grupo]));
      totais.append(std::move(item));
    }
  };
  emite(todas, std::nullopt);
  emite(daEmpresa, prEmpresa);
  return totais;
}

}  // namespace zyn::hr_payroll
