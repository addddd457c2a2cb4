#include "remote_methods/zyn_util.h"

#include <fstream>
#include <string>

#include "common/core/scope_exit.h"
#include "common/diagnostics/text_log.h"
#include "common/text/br_format.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "platform/current_process.h"
#include "remote_methods/unit_globals.h"

namespace zyn::remote_methods {

namespace {

TSecaoPID& secao(TServidorMetodosGlobais& globais) {
  if (!globais.secao().FPIDMutex()) throw Exception("A seção global de chaves ainda não foi criada.");
  return *globais.secao().FPIDMutex();
}

// The accessors only look: a thread that cannot enter at once is not the
// holder, and someone else holds the section.
// A probe, not a hold: outside the lock order.
bool livreParaEstaThread(TCriticalSectionZYN& mutex) {
  if (!mutex.try_lock()) return false;
  mutex.unlock();
  return true;
}

}  // namespace

void TZYN_Util::registrarEntrada() {
  const auto agora = globais_.deps().clock.steadyNow();
  std::lock_guard lock(inicioMutex_);
  inicio_[std::this_thread::get_id()] = agora;
}

std::chrono::steady_clock::time_point TZYN_Util::inicioDaThread(bool remover) {
  std::lock_guard lock(inicioMutex_);
  const auto it = inicio_.find(std::this_thread::get_id());
  if (it == inicio_.end()) return globais_.deps().clock.steadyNow();
  const auto inicio = it->second;
  if (remover) inicio_.erase(it);
  return inicio;
}

void TZYN_Util::reabre(TSQLConnectionZYN& conexao) {
  falhaReabertura_.reset();
  // Counted however it ends, once its outcome is known.
  const auto contada = makeScopeExit([this] { ++reaberturas_; });
  // The connection keeps its parameters, so closing and opening reattaches.
  conexao.Close();
  try {
    conexao.Open();
  } catch (const TDBXError_ZYN& e) {
    falhaReabertura_ = e;
    throw;
  }
}

int32_t TZYN_Util::IniciaTransacaoZYN_PID(std::string_view prProcesso) {
  TSecaoPID& mutex = secao(globais_);
  const uint64_t reaberturasAntes = reaberturas_.load();
  mutex.lock();
  registrarEntrada();
  try {
    // A reopen that failed while this caller waited met the engine away a
    // moment ago: another attach now would only make the callers behind
    // this one wait for it too.
    if (reaberturas_.load() != reaberturasAntes && falhaReabertura_) throw TDBXError_ZYN(*falhaReabertura_);
    TSQLConnectionZYN& conexao = *globais_.secao()._FPIDConnection();
    // Prepared once and run in the connection's kept read-only transaction:
    // the check costs one execution, no transaction and no page write, and
    // a dead attachment still fails it. On a closed connection the check
    // would attach by itself, and the reopen would attach once more.
    bool ok = false;
    TSQLQueryZYN* verificacao = globais_.secao().verificacaoPID();
    if (verificacao != nullptr && conexao.Connected()) {
      verificacao->Open();  // a failing open is swallowed and leaves it closed
      ok = verificacao->Active();
      verificacao->Close();
    }
    // The database went away (restart, attachment ended).
    if (!ok) reabre(conexao);
  } catch (...) {
    try {
      if (globais_.deps().textLog != nullptr)
        globais_.deps().textLog->setLog(std::string(prProcesso) + " Thread " +
                                            std::to_string(platform::currentThreadId()) +
                                            " - Exception(Leave)",
                                        true, true, true);
    } catch (...) {
      // The log must not keep the section held.
    }
    mutex.unlock();
    throw;
  }
  return 0;
}

void TZYN_Util::FinalizaTransacaoZYN_PID(std::string_view prProcesso, int32_t /*prPID*/) {
  TSecaoPID* mutex = globais_.secao().FPIDMutex();
  if (mutex == nullptr || !mutex->heldByCurrentThread()) return;
  mutex->unlock();
  try {
    const auto agora = globais_.deps().clock.steadyNow();
    // After the outermost exit the start time has served its purpose.
    const auto inicio = inicioDaThread(!mutex->heldByCurrentThread());
    const double segundos = std::chrono::duration<double>(agora - inicio).count();
    if (segundos >= kSegundosLento) gravarRelatorioLento(prProcesso, segundos);
  } catch (...) {
    // Measuring and reporting never fail the caller.
  }
}

void TZYN_Util::gravarRelatorioLento(std::string_view prProcesso, double segundos) {
  const LocalDateTime agora = globais_.deps().clock.now();
  const std::string linha = br::formatDateTime(agora) +
                            " TZYN_Util O tempo do FinalizaTransacaoZYN_PID da rotina \"" +
                            std::string(prProcesso) + "\" levou " + br::formatNumber(segundos, 3, false) +
                            " segundos para executar. Verifique";
  const auto arquivo = globais_.deps().baseDir / (std::string(kPrefixoRelatorioLento) +
                                                  br::formatDateTime(agora, "yyyymmddhhnnss") + ".txt");
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << toWin1252(linha) << "\r\n";
}

TSQLConnectionZYN& TZYN_Util::FPIDConnection() {
  if (!livreParaEstaThread(secao(globais_)))
    throw Exception(
        "[FPIDConnection: Faltou chamar o TZYN_Util.IniciaTransacaoZYN_PID com try..finally. Olhe os "
        "exemplos]");
  return *globais_.secao()._FPIDConnection();
}

TSQLQueryZYN& TZYN_Util::FPIDSQLQuery() {
  if (!livreParaEstaThread(secao(globais_)))
    throw Exception(
        "[FPIDSQLQuery: Faltou chamar o TZYN_Util.IniciaTransacaoZYN_PID com try..finally. Olhe os exemplos] "
        "wMotivo=not wBool");
  return *globais_.secao()._FPIDSQLQuery();
}

bool TZYN_Util::EmpresaCadastrada(TSQLQueryZYN& prQuery, int32_t prEmpresa) {
  prQuery.Close();
  prQuery.setSQL("select bdcodemp from tempresas where bdcodemp = " + std::to_string(prEmpresa));
  prQuery.Open();
  const bool achou = prQuery.Active() && !prQuery.IsEmpty();
  prQuery.Close();
  return achou;
}

}  // namespace zyn::remote_methods
