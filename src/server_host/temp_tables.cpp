#include "server_host/temp_tables.h"

#include <string>

#include "common/core/exceptions.h"
#include "common/diagnostics/exception_hook.h"
#include "common/text/util_geral.h"
#include "remote_methods/command_text.h"
#include "remote_methods/exportacao_sped.h"
#include "remote_methods/unit_globals.h"
#include "server_host/status_files.h"

namespace zyn::server_host {

namespace {

// The stack of the exception being handled: the one it carries, else the
// one the hook recorded for this thread's last raise.
std::string pilhaDaExcecao(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e); own != nullptr && !own->callStack().empty())
    return own->callStack().text();
  return callStackLocalAtual().text();
}

}  // namespace

void pCarregarTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais, MessageLog& log) {
  try {
    // The remote method's statements without its locks: the start runs this
    // holding the key section, which ranks above the import locks and the
    // command lock, and before the server listens, so no import or command
    // can run beside it. A connection of its own, each statement committed
    // alone and a failing one logged, as the method's.
    const std::unique_ptr<TSQLConnectionZYN> conexao = globais.commandText().CreateNewConnectionQuery();
    for (std::string_view sql : remote_methods::kRefazExportacaoSped)
      globais.commandText().ExecuteNewConnectionCommandText(conexao.get(), sql, true);
  } catch (const std::exception& e) {
    log.MeuLogMessage("Erro em RefazTabelaTExportacao_Sped: \r" + std::string(e.what()) + "\r\r",
                      MessageLog::kErro);
  }
}

TThreadCarregaTabelasTemporarias::TThreadCarregaTabelasTemporarias(
    remote_methods::TServidorMetodosGlobais& globais, ReinicioTabelasTemporarias& reinicio, MessageLog& log)
    : globais_(globais), reinicio_(reinicio), log_(log) {}

TThreadCarregaTabelasTemporarias::~TThreadCarregaTabelasTemporarias() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void TThreadCarregaTabelasTemporarias::iniciar() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

void TThreadCarregaTabelasTemporarias::Execute(std::stop_token stop) {
  std::string falha;
  try {
    reinicio_.ReiniciarTabelasTemporarias(false, stop);
  } catch (const std::exception& e) {
    falha = getClassAndMessage(e) + "\r\n" + pilhaDaExcecao(e);
  } catch (...) {
    falha = "Exception - \r\n";
  }
  // Cleared on every path, so that a failed load never keeps clients out.
  globais_.carga().FLoadingTempTables().store(false);
  if (!falha.empty()) {
    try {
      log_.MeuLogMessage("Erro ao carregar tabelas temporárias: \r\n" + falha, MessageLog::kErro);
    } catch (...) {
      // The log could not be written; the thread still ends normally.
    }
  }
  {
    std::lock_guard lock(mutex_);
    encerrado_ = true;
  }
  terminou_.notify_all();
}

bool TThreadCarregaTabelasTemporarias::aguardar(std::chrono::milliseconds limite) {
  std::unique_lock lock(mutex_);
  return terminou_.wait_for(lock, limite, [this] { return encerrado_; });
}

}  // namespace zyn::server_host
