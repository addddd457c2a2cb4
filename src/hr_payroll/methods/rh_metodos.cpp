/*
 * Publishes the TRHMetodos remote methods. Each row of a table of key services becomes one method
 * whose integer arguments go to geraChave, which asks the server's key generator for keys under
 * the row's table, parent columns and key column. The payroll calculation methods claim a company
 * for a calculation type and run the client's statements in one transaction, and the claim is
 * released on the way out. Methods that need the portal environment or the eSocial state get a
 * single ServicosRH object, which registration makes once and every wrapper captures.
 */
#include "hr_payroll/methods/rh_metodos.h"

#include <array>
#include <functional>
#include <utility>

#include "common/core/scope_exit.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "hr_payroll/hr_payroll.h"
#include "hr_payroll/methods/eventos_esocial.h"
#include "hr_payroll/methods/metodos_json.h"
#include "hr_payroll/methods/servicos_rh.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "remote_methods/escopo_transacao.h"
#include "rpc/registry.h"

namespace zyn::hr_payroll {

using remote_methods::TCalculoFolha;

namespace {

// Built once, on the first call. The functions that publicaChave registers keep references to
// these rows, so they depend on this vector's static lifetime. Reading a row: GetChaveASO takes
// prCodEmp and prCodCol, fills BDCODEMP from argument 0 and BDCODCOL from argument 1, and reserves
// one BDCODASO key. GetChaveComp takes its count from argument 1, prTotalLanc.
const std::vector<LinhaChaveRH>& tabelaChaves() {
  static const std::vector<LinhaChaveRH> linhas = {
      {"GetChaveArqESocial",
       {"prEmpresa", "prTotalLanc"},
       "VRH_ES_EMP_TREGISTRO_ESOCIAL",
       {{"BDCODEMP", 0}},
       "BDCHAVE",
       1,
       true},
      {"GetChaveBaixaCalc", {"prEmpresa"}, "VRHF_EMP_TDADOSCALC_BAIXA", {{"BDCODEMP", 0}}, "BDCHAVE"},
      {"GetChaveComp", {"prEmpresa", "prTotalLanc"}, "VRHF_EMP_TCOMPGPS", {{"BDCODEMP", 0}}, "BDCHAVE", 1},
      {"GetChaveConfigAutomatica", {}, "AGENDAMENTO", {}, "BDCODCONFIG"},
      {"GetChaveMedico", {}, "VRH_BASE_TMEDICOS", {}, "BDCODMED"},
      {"GetChaveEPI", {}, "VSST_BASE_EPI", {}, "BDCODEPI"},
      {"GetChaveASO",
       {"prCodEmp", "prCodCol"},
       "VRH_EMP_TCOL_ASO",
       {{"BDCODEMP", 0}, {"BDCODCOL", 1}},
       "BDCODASO"},
      {"GetChaveCAT",
       {"prCodEmp", "prCodCol"},
       "VRH_EMP_TCAT",
       {{"BDCODEMP", 0}, {"BDCODCOL", 1}},
       "BDCHAVE"},
      {"GetChavePPP",
       {"prCodEmp", "prCodCol"},
       "VSST_EMP_CONDAMB",
       {{"BDCODEMP", 0}, {"BDCODCOL", 1}},
       "BDCHAVE"},
      {"GetChaveEvtESocial", {"prEmpresa"}, "VRH_ESOCIAL_TARQUIVO", {{"BDCODEMP", 0}}, "BDCODIGO", -1, true},
      {"getChaveNF", {"prEmpresa", "prTotalLanc"}, "VRHF_EMP_TNOTASFISCAIS", {{"BDCODEMP", 0}}, "BDCHAVE", 1},
      {"getChaveNFCont", {"prEmpresa", "prTotalLanc"}, "VRHF_EMP_TNFCONT", {{"BDCODEMP", 0}}, "BDCHAVE", 1},
      {"GetChaveNFPRODRURAL",
       {"prEmpresa", "prTotalLanc"},
       "VRHF_EMP_TNFPRODRURAL",
       {{"BDCODEMP", 0}},
       "BDCHAVE",
       1},
      {"GetCodigo_ConvenioRefeicao", {"prTotalRegistro"}, "VRHF_BASE_TCONVREFEICAO", {}, "BDCODCONVREF", 0},
      {"GetCodigo_PlanosConfVerbaPonto",
       {"prTotalRegistro"},
       "VRH_BASE_TPLACONFVERBAPONTO",
       {},
       "BDCODPLACONF",
       0},
      {"GetCodPGTOBaixaCalc",
       {"prEmpresa", "prChaveCalc"},
       "VRHF_EMP_TPGTO_CALC",
       {{"BDCODEMP", 0}, {"BDCHAVEPGTO", 1}},
       "BDCODPGTO"},
      {"GetOrdemExportacaoSefip", {"prTotalRegistro"}, "VRH_ARQ_EXP_SEFIP", {}, "BDORDEMEXPORTACAO", 0},
      {"GetOrdem_PlanosConfVerbaPontoItens",
       {"prPlanoConfVerbaPonto"},
       "VRH_BASE_TPLACONFVERBAPONTOITEM",
       {{"BDCODPLACONF", 0}},
       "BDORDEM"},
      {"GetChaveServicoTerc_Integracao",
       {"prCODEMP", "prTerceiro", "prTotalRegistro"},
       "VRH_BASE_TSERVTERC",
       {{"BDCODEMP", 0}, {"BDCODTER", 1}},
       "BDCODSERV",
       2},
  };
  return linhas;
}

// Maps every index to int32_t, so expanding an index_sequence of N gives N int32_t parameters.
template <size_t>
using Inteiro = int32_t;

template <class R, size_t... I>
void publicaChave(rpc::ClassDefinition<TRHMetodos>& definicao, const LinhaChaveRH& linha,
                  std::index_sequence<I...>) {
  std::function<R(TRHMetodos&, Inteiro<I>...)> fn = [&linha](TRHMetodos& m, Inteiro<I>... a) {
    const std::array<int32_t, sizeof...(I) + 1> valores = {a..., 0};  // the 0 keeps arity 0 well-formed
    // The span covers only the real arguments, in published order. For example, GetChaveComp(5, 3)
    // builds {5, 3, 0}, and geraChave sees {5, 3}: BDCODEMP = "5", 3 keys.
    return static_cast<R>(m.geraChave(linha, std::span<const int32_t>(valores.data(), sizeof...(I))));
  };
  // The parameter names come from the row, in the same order as the span geraChave indexes.
  definicao.method(std::string(linha.metodo), std::move(fn),
                   std::vector<std::string>(linha.argumentos.begin(), linha.argumentos.end()));
}

template <class R>
void publicaChave(rpc::ClassDefinition<TRHMetodos>& definicao, const LinhaChaveRH& linha) {
  // Turns the row's runtime argument count into a compile-time instantiation. A row with more than
  // three arguments raises at registration, before any client call.
  switch (linha.argumentos.size()) {
    case 0: return publicaChave<R>(definicao, linha, std::make_index_sequence<0>{});
    case 1: return publicaChave<R>(definicao, linha, std::make_index_sequence<1>{});
    case 2: return publicaChave<R>(definicao, linha, std::make_index_sequence<2>{});
    case 3: return publicaChave<R>(definicao, linha, std::make_index_sequence<3>{});
    default: throw std::logic_error("key service " + std::string(linha.metodo) + ": too many arguments");
  }
}

// A method that takes the HR services' object, published with the object
// bound.
template <class R, class... A>
std::function<R(TRHMetodos&, A...)> comServicos(const std::shared_ptr<ServicosRH>& servicos,
                                                R (TRHMetodos::*fn)(ServicosRH&, A...)) {
  // The lambda holds a copy of the shared_ptr, so the ServicosRH object lives as long as any
  // published function that uses it. By-value parameters are moved into the member call and
  // references are passed through.
  return [servicos, fn](TRHMetodos& m, A... a) -> R { return (m.*fn)(*servicos, std::forward<A>(a)...); };
}

}  // namespace

// The portal's clock and sleeper are used when a portal exists; otherwise the unit's clock and the
// object's own SystemSleeper are used. sistema_ is declared before sleeper_, so it is already
// constructed when sleeper_ binds to it. eventos_ always uses the globals' clock, and its
// connection factory refers to globals, so globals must outlive this object.
ServicosRH::ServicosRH(remote_methods::TServidorMetodosGlobais& globais, AmbienteTalvo* portal)
    : portal_(portal),
      clock_(portal != nullptr ? portal->clock() : globais.deps().clock),
      sleeper_(portal != nullptr ? portal->sleeper() : sistema_),
      eventos_(globais.deps().clock,
               [&globais] { return globais.commandText().CreateNewConnectionQuery(); }) {}

AmbienteTalvo& ServicosRH::portal() const {
  if (portal_ == nullptr) throw Exception("O ambiente do portal de RH não foi criado no início do servidor.");
  return *portal_;
}

std::span<const LinhaChaveRH> linhasChavesRH() { return tabelaChaves(); }

// Builds two parallel lists, parent column names and their values as decimal text, from the
// argument positions the row gives.
int32_t TRHMetodos::geraChave(const LinhaChaveRH& linha, std::span<const int32_t> valores) {
  std::vector<std::string> colunas;
  std::vector<std::string> valoresPais;
  for (const LinhaChaveRH::Pai& pai : linha.pais) {
    colunas.emplace_back(pai.coluna);
    valoresPais.push_back(std::to_string(valores[pai.argumento]));
  }
  // A row without a count argument asks for one key. Otherwise the client's value is passed on
  // unchanged, including zero or a negative value. For example, GetCodigo_ConvenioRefeicao(10)
  // asks for 10 BDCODCONVREF keys with no parent columns.
  const int32_t quantidade = linha.quantidade < 0 ? 1 : valores[static_cast<size_t>(linha.quantidade)];
  return globais().geraChaves().GeraChaveServidor(linha.tabela, colunas, valoresPais, linha.campoChave,
                                                  quantidade, {}, {}, -1, -1);
}

TCalculoFolha* TRHMetodos::registroCalculo(int32_t prTipoCalculo) {
  return globais().folha().registro(prTipoCalculo);
}

bool TRHMetodos::GetEmpresaCalcular(int32_t prEmpresa, int32_t prTipoCalculo) {
  TCalculoFolha* registro = registroCalculo(prTipoCalculo);
  // A type without a registry answers false without claiming anything.
  return registro != nullptr && registro->AddEmpresa(prEmpresa);
}

int32_t TRHMetodos::GravarCalculo(int32_t prEmpresa, int32_t prTipoCalculo, const JsonValue& prInserts) {
  TCalculoFolha* registro = registroCalculo(prTipoCalculo);
  // Runs on every exit, including when a statement throws. It releases the company even if this
  // caller never claimed it.
  const auto liberacao = makeScopeExit([registro, prEmpresa] {
    if (registro != nullptr) registro->RemoveEmpresa(prEmpresa);
  });
  // A connection of its own keeps this transaction apart from the session's connection.
  std::unique_ptr<TSQLConnectionZYN> conexao = CreateNewConnectionQuery();
  remote_methods::EscopoTransacao transacao(*conexao, true);
  // Each element's text runs verbatim, in array order. An exception stops the loop before commit
  // is reached.
  for (const JsonValue& insert : prInserts.elements()) {
    TSQLQueryZYN query(conexao.get());
    query.setSQL(insert.text());
    query.ExecSQL();
  }
  transacao.commit();
  return 0;
}

std::string TRHMetodos::GetIdEventoeSocial(ServicosRH& s, const std::string& prCnpj, int32_t prNatJur) {
  return s.eventos().GetIdEventoeSocial(prCnpj, prNatJur);
}

rpc::JsonArray TRHMetodos::getTotaisEventos_eSocial(ServicosRH& s, int32_t prCodEmp,
                                                    const std::string& prData,
                                                    bool /*prInconsistentes: not used*/) {
  // prInconsistentes is ignored. Note that getTotais takes the date first and the company second.
  return rpc::JsonArray{s.eventos().getTotais(prData, prCodEmp)};
}

void registerHrPayroll(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais,
                       AmbienteTalvo* portal) {
  auto rh = remote_methods::registrar<TRHMetodos>(registry, globais, "TRHMetodos");
  // The int64 flag only chooses the published return type; geraChave still computes an int32_t,
  // which is widened.
  for (const LinhaChaveRH& linha : tabelaChaves()) {
    if (linha.int64)
      publicaChave<int64_t>(rh, linha);
    else
      publicaChave<int32_t>(rh, linha);
  }
  rh.method("GetEmpresaCalcular", &TRHMetodos::GetEmpresaCalcular, {"prEmpresa", "prTipoCalculo"})
      .method("GravarCalculo", &TRHMetodos::GravarCalculo, {"prEmpresa", "prTipoCalculo", "prInserts"})
      .method("GetDescricaoLogESocial", &TRHMetodos::GetDescricaoLogESocial,
              {"prCurrentFileName", "prFileNameIndex", "prFileNameType", "prUltimoArquivo"});

  // One object shared by every session, and kept alive by the wrappers below.
  const auto servicos = std::make_shared<ServicosRH>(globais, portal);
  rh.method("EnvioZYNReport", comServicos(servicos, &TRHMetodos::EnvioZYNReport),
            {"prJSON", "prIndividual", "prGerarEmail"})
      .method("ExecuteBaixarTalvoCB", comServicos(servicos, &TRHMetodos::ExecuteBaixarTalvoCB),
              {"prCB", "prListaEmp"})
      .method("GetIdEventoeSocial", comServicos(servicos, &TRHMetodos::GetIdEventoeSocial),
              {"prCnpj", "prNatJur"})
      .method("getTotaisEventos_eSocial", comServicos(servicos, &TRHMetodos::getTotaisEventos_eSocial),
              {"prCodEmp", "prData", "prInconsistentes"})
      .method("TalvoSocialVersaoAtual", comServicos(servicos, &TRHMetodos::TalvoSocialVersaoAtual), {})
      .method("TalvoSociaEstaInativo", comServicos(servicos, &TRHMetodos::TalvoSociaEstaInativo), {})
      .method("GetVersaoTalvoSocialAtual", comServicos(servicos, &TRHMetodos::GetVersaoTalvoSocialAtual), {})
      .method("GetErroAcessoTalvoSocial", comServicos(servicos, &TRHMetodos::GetErroAcessoTalvoSocial), {})
      .method("GetMensagemVersaoTalvoSocialAtual",
              comServicos(servicos, &TRHMetodos::GetMensagemVersaoTalvoSocialAtual), {});

  registrarMetodosJson(registry, globais);
}

}  // namespace zyn::hr_payroll
