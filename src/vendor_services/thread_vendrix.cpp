/*
 * Polls the endpoint on a timer and hands the answer to clients under two locks, taken in the
 * order wpMutexVendrix then FCriticalSection_. execute waits at the start gate, reads the
 * installation code once and ends the thread when it is zero or less, then schedules the first
 * poll kPrimeiraConsulta ahead. Each 1 s step checks wTimeExec under both locks and, when it is
 * due, moves it kIntervalo ahead, polls outside the locks and stores the list with wExecutou set.
 * ExecutarAgora and ResetarVariaveis empty the kept list; FimExecute and GetListaEmpresasProperty
 * read the state under the thread's lock.
 */
#include "vendor_services/thread_vendrix.h"

#include <cstdio>

#include "common/config/object_helpers.h"
#include "common/config/server_config.h"
#include "common/net/http_client.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/thread_acesso_banco.h"
#include "remote_methods/conexao_http.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services {

namespace {

// Hours are not wrapped at 24 and milliseconds are dropped: 3725400 ms gives 3725 s, which prints
// as "01:02:05".
std::string duracao(std::chrono::milliseconds tempo) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(tempo).count();
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return texto;
}

}  // namespace

TThreadVendrix::TThreadVendrix(Dependencias d) : d_(std::move(d)) {}

void TThreadVendrix::ExecutarAgora() {
  std::lock_guard mutex(d_.vendor.wpMutexVendrix());
  std::lock_guard lock(FCriticalSection_);
  // A time a day back is always at or before now, so the loop's next check finds a poll due
  // whatever wTimeExec held.
  wTimeExec = d_.ambiente.clock().now() - std::chrono::hours(24);
  wExecutou = false;
  FListaEmpresas.clear();
}

std::string TThreadVendrix::GetListaEmpresasProperty() {
  std::lock_guard lock(FCriticalSection_);
  return FListaEmpresas;
}

bool TThreadVendrix::FimExecute() {
  std::lock_guard lock(FCriticalSection_);
  return wExecutou;
}

void TThreadVendrix::ResetarVariaveis() {
  std::lock_guard mutex(d_.vendor.wpMutexVendrix());
  std::lock_guard lock(FCriticalSection_);
  wExecutou = false;
  FListaEmpresas.clear();
}

int32_t TThreadVendrix::GetCodPersonalizacao() {
  // -1 means not read yet; a 0 from an empty table is cached as well, so the table is queried at
  // most once.
  if (FCodPersonalizacao != -1) return FCodPersonalizacao;
  auto conexao = d_.ambiente.fabricaConexoes().criaeRetornaSQLConnectionBanco();
  TSQLQueryZYN q(conexao.get());
  q.setSQL(" select first 1 * from TPERSONALIZACAO");
  q.openOrRaise();
  // No row, or a null BDCODIGO, both give 0, which makes execute end the thread.
  FCodPersonalizacao = q.Eof() ? 0 : static_cast<int32_t>(q.FieldByName("BDCODIGO").asInt64().value_or(0));
  return FCodPersonalizacao;
}

std::string TThreadVendrix::GetListaEmpresas() {
  std::string resposta;
  try {
    // Without a URL no database connection or request is made.
    if (d_.url.empty()) return {};
    // The proxy of TPROXY and SISTEMAID: 52, read again for every poll.
    auto conexao = d_.ambiente.fabricaConexoes().criaeRetornaSQLConnectionBanco();
    auto http = CriaConexaoHTTP(d_.http, true, *conexao);
    // The database connection is only needed to build the HTTP connection and is released before
    // the request, so it is not held while waiting on the network.
    conexao.reset();
    // Sends the cached code, so GetCodPersonalizacao must have run first, as execute ensures;
    // before that the code would be -1.
    resposta = http->Get(d_.url + "?clienteId=" + std::to_string(FCodPersonalizacao));
  } catch (const std::exception&) {
    // Any failure of the connection or the request answers the empty list, the same as a reply
    // with no companies.
    return {};
  }
  std::string lista;
  for (const std::string& linha : splitLines(resposta)) {
    // Fields are split on "," with quoted text kept whole. For a reply "123,3" and "456,0", only
    // "123,3" has a positive count, so the result is "[123,3]". The original line is wrapped as it
    // stands, not rebuilt from the fields.
    const std::vector<std::string> campos = fExplode(linha, ",", "\"");
    // A line without a count (one field) is dropped, as one whose count is
    // no number.
    if (campos.size() < 2) continue;
    int32_t quantidade = 0;
    try {
      quantidade = parseWholeInteger<int32_t>(campos[1]);
    } catch (const std::exception&) {
    }
    if (quantidade <= 0) continue;
    lista += (lista.empty() ? "[" : ",[") + linha + "]";
  }
  return lista;
}

void TThreadVendrix::execute(std::stop_token stop) {
  jobs::AmbienteTarefas& ambiente = d_.ambiente;
  if (!jobs::TThreadAcessoBancoBase::passaPortao(ambiente, this, stop, ambiente.sleeper(), true)) return;
  LocalDateTime inicio = ambiente.clock().now();
  {
    std::lock_guard lock(FCriticalSection_);
    FListaEmpresas.clear();
  }
  // wExecutou stays false and the list empty for the rest of the process.
  if (GetCodPersonalizacao() <= 0) return;
  {
    std::lock_guard lock(FCriticalSection_);
    wTimeExec = ambiente.clock().now() + kPrimeiraConsulta;
  }
  while (!stop.stop_requested()) {
    bool consulta = false;
    {
      std::lock_guard mutex(d_.vendor.wpMutexVendrix());
      std::lock_guard lock(FCriticalSection_);
      const LocalDateTime agora = ambiente.clock().now();
      if (wTimeExec <= agora) {
        inicio = agora;
        // The next poll is timed from now, not from the old wTimeExec, so a forced or late poll
        // restarts the full 120 minutes.
        wTimeExec = agora + kIntervalo;
        consulta = true;
      }
    }
    if (consulta) {
      // Polled outside both locks so clients reading the list or forcing a poll are not blocked
      // during the request.
      std::string lista = GetListaEmpresas();
      {
        std::lock_guard mutex(d_.vendor.wpMutexVendrix());
        std::lock_guard lock(FCriticalSection_);
        // Set even when the poll failed, so FimExecute reports that a poll ended, not that it
        // succeeded.
        wExecutou = true;
        FListaEmpresas = std::move(lista);
      }
      const auto decorrido =
          std::chrono::duration_cast<std::chrono::milliseconds>(ambiente.clock().now() - inicio);
      ambiente.utilitarioThreads().logThread(this, "Vendrix finalizado (" + duracao(decorrido) + ").", false);
    }
    TThreadHelper::SleepThread(kPasso, stop, ambiente.sleeper());
  }
}

jobs::FabricaThread fabricaThreadVendrix(TThreadVendrix::Dependencias d) {
  // Every call of the returned function creates a new suspended thread from its own copy of the
  // dependencies and registers it with VendorServices.
  return [d]() -> std::shared_ptr<platform::WorkerThread> {
    auto thread =
        gov_portals::TThreadComVariaveisPublicas::Create<TThreadVendrix>(true, d.ambiente.threads(), d);
    d.vendor.setThreadVendrix(thread);
    return thread;
  };
}

}  // namespace zyn::vendor_services
