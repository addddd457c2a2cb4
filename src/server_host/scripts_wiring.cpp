/*
 * Builds the method unit's script hooks from the server host's session state and installs them
 * once through setGanchos. Each hook reads the calling thread's session context through
 * contextoSessaoAtual, so it answers for whichever session is running the call. The live-session
 * table is read or changed only under its CDS_CS lock, and the binding registry only under a
 * TravaRegistro named after the caller, so the captured vivas and binding must outlive every call.
 * RemocaoConciliacoesGlobais passes the binding's lock removals on to the globals' reconciliation
 * registry.
 */
#include "server_host/scripts_wiring.h"

#include <mutex>

#include "platform/thread_registry.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/unit_globals.h"
#include "server_host/status_files.h"

namespace zyn::server_host {

void RemocaoConciliacoesGlobais::RemovePorID(int32_t prId) { globais_.conciliacoes().RemovePorID(prId); }

void ligaServicosScripts(TServidorMetodosGlobais& globais, LiveSessions& vivas, BindingSessoes& binding,
                         platform::ThreadRegistry& threads) {
  remote_methods::GanchosSessoes ganchos;
  ganchos.numeroSessao = [] {
    const ContextoSessao* contexto = contextoSessaoAtual();
    // A thread that runs outside any session has no context, and its session number is then 0.
    return contexto == nullptr ? 0 : contexto->numeroSessao;
  };
  ganchos.sessoesAtivas = [&vivas] {
    std::vector<remote_methods::SessaoAtivaResumo> resumo;
    std::lock_guard lock(vivas.CDS_CS());
    for (const LiveSessionRow& row : vivas.rows()) resumo.push_back({row.procNamePID, row.user_nivra});
    return resumo;
  };
  ganchos.registraUsuarioNivra = [&vivas](std::string_view usuario, bool usuarioZYN) {
    ContextoSessao* contexto = contextoSessaoAtual();
    if (contexto == nullptr) return;
    contexto->FUsuarioNivra = std::string(usuario);
    contexto->FUsuarioNivraZYN = usuarioZYN;
    // HTTP sessions have no live row.
    if (contexto->FIdCanalSessao == 0) return;
    std::lock_guard lock(vivas.CDS_CS());
    // If the session's live row is already gone, the user stays in the context only and nothing
    // else is written.
    auto row = vivas.find(contexto->FIdCanalSessao);
    if (!row) return;
    row->user_nivra = std::string(usuario);
    row->user_nivra_zyn = usuarioZYN ? 1 : 0;
    vivas.updateRow(*row);
  };
  ganchos.usuarioNivra = [] {
    const ContextoSessao* contexto = contextoSessaoAtual();
    return contexto == nullptr ? std::string() : contexto->FUsuarioNivra;
  };
  ganchos.quantidadeConexoesBanco = [&binding] {
    TravaRegistro trava(binding.registro(), "TZYNMetodos.getQuantidadeConexoesAtivasBancoServidor");
    return static_cast<int32_t>(binding.registro().ConnsBanco().size());
  };
  ganchos.sequencialSessao = [&binding](std::string_view rotina) -> std::optional<int32_t> {
    const ContextoSessao* contexto = contextoSessaoAtual();
    if (contexto == nullptr) return std::nullopt;
    TravaRegistro trava(binding.registro(), rotina);
    // Slots are keyed by the session number as decimal text. A missing slot (index -1) gives
    // nullopt instead of a sequence number.
    const int indice = binding.registro().indiceSlot(std::to_string(contexto->numeroSessao));
    if (indice < 0) return std::nullopt;
    return binding.registro().ListConns()[indice].numero.numero;
  };
  ganchos.threads = &threads;
  globais.scripts().setGanchos(std::move(ganchos));
}

}  // namespace zyn::server_host
