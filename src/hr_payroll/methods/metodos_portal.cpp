// TRHMetodos' services of the HR web portal: the download run of the
// released data, and the portal's state for this installation.
//
// Each state question runs the portal options (TOptionsTalvo) on a new
// dataset. The two cached ones use the session's connection when it has
// one; otherwise, and always for the other three, the dataset stands on the
// global key-allocation section's connection, and only the options' reads
// and writes, and the dataset's making and freeing, enter the section
// ("METODOS_TALVOSOCIAL"): the portal's requests between them (up to four
// HTTPS exchanges) run outside it, so a slow portal never stalls the key
// services of every other session.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "common/core/guarded.h"
#include "common/core/scope_exit.h"
#include "database/sql_query.h"
#include "hr_payroll/methods/rh_metodos.h"
#include "hr_payroll/methods/servicos_rh.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/portal/classe_talvo_social_busca_da_web.h"
#include "hr_payroll/portal/options_talvo.h"
#include "remote_methods/zyn_util.h"

namespace zyn::hr_payroll {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProcessoSecao = "METODOS_TALVOSOCIAL";
constexpr std::chrono::minutes kValidadeVersao{360};
constexpr std::chrono::minutes kValidadeInativo{180};

// Runs `pergunta` on portal options over a new dataset: on the session's
// connection when `daSessao` and the session has one, else on the section's
// connection with every statement of the options inside the section.
template <class F>
auto comOpcoes(TRHMetodos& m, AmbienteTalvo& portal, bool daSessao, F&& pergunta) {
  TSQLConnectionZYN* conexao = daSessao ? m.getConexaoSessaoDataSnap("TRHMetodos") : nullptr;
  if (conexao != nullptr) {
    TSQLQueryZYN query(conexao);
    TOptionsTalvo opcoes(portal, &query);
    return pergunta(opcoes);
  }
  conexao = m.globais().secao()._FPIDConnection();
  if (conexao == nullptr) throw Exception("A seção global de chaves ainda não foi criada.");
  const TOptionsTalvo::GuardaComando naSecao = [&m](const std::function<void()>& passo) {
    remote_methods::SecaoPID secao(m.util(), std::string(kProcessoSecao));
    passo();
  };
  // Making and freeing the query change the connection's query list, which
  // other sessions walk inside the section (their commits, rollbacks and
  // closes): both happen inside it.
  std::optional<TSQLQueryZYN> query;
  naSecao([&] { query.emplace(conexao); });
  const auto libera = makeScopeExit([&naSecao, &query] {
    try {
      naSecao([&query] { query.reset(); });
    } catch (...) {
      query.reset();
    }
  });
  TOptionsTalvo opcoes(portal, &*query, naSecao);
  return pergunta(opcoes);
}

// The cached questions: under the cache's lock, a stored answer whose
// expiry has not passed is answered; otherwise the expiry moves first,
// then the question runs and its answer is stored.
bool comCache(TRHMetodos& m, ServicosRH& s,
              Guarded<remote_methods::RespostaTalvo, std::recursive_mutex>& guardado,
              std::chrono::minutes validade, const std::function<bool(TOptionsTalvo&)>& pergunta,
              bool errosParaOCliente) {
  AmbienteTalvo& portal = s.portal();
  auto cache = guardado.lock();
  const LocalDateTime agora = portal.clock().now();
  if (cache->resposta != -1 && cache->expira && agora <= *cache->expira) return cache->resposta == 1;
  cache->expira = agora + validade;
  bool resultado = false;
  try {
    resultado = comOpcoes(m, portal, true, pergunta);
  } catch (const std::exception&) {
    if (errosParaOCliente) throw;
  }
  cache->resposta = resultado ? 1 : 0;
  return resultado;
}

bool versaoAceita(TOptionsTalvo& opcoes) { return opcoes.Execute() && opcoes.FVersaoOK(); }
bool comErro(TOptionsTalvo& opcoes) { return !(opcoes.Execute() && !opcoes.FErro()); }

}  // namespace

std::string TRHMetodos::ExecuteBaixarTalvoCB(ServicosRH& s, rpc::Callback prCB,
                                             const std::string& /*prListaEmp: not used*/) {
  TClasseTalvo_Social_BuscaDaWEB busca(s.portal());
  busca.SetCallBack(std::move(prCB));
  busca.Execute(true);
  return {};
}

bool TRHMetodos::TalvoSocialVersaoAtual(ServicosRH& s) {
  return comCache(*this, s, globais().talvo().FVERSAOTalvo, kValidadeVersao, versaoAceita, false);
}

bool TRHMetodos::TalvoSociaEstaInativo(ServicosRH& s) {
  return comCache(*this, s, globais().talvo().FINATIVOTalvo, kValidadeInativo, comErro, true);
}

bool TRHMetodos::GetVersaoTalvoSocialAtual(ServicosRH& s) {
  return comOpcoes(*this, s.portal(), false, versaoAceita);
}

bool TRHMetodos::GetErroAcessoTalvoSocial(ServicosRH& s) {
  return comOpcoes(*this, s.portal(), false, comErro);
}

std::string TRHMetodos::GetMensagemVersaoTalvoSocialAtual(ServicosRH& s) {
  return comOpcoes(*this, s.portal(), false, [](TOptionsTalvo& opcoes) {
    opcoes.Execute();
    return opcoes.FMensagemVersao();
  });
}

}  // namespace zyn::hr_payroll
