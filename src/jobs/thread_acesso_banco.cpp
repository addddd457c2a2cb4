/*
 * Gives the database job threads their shared machinery: a start gate that reads the proxy
 * settings and then polls the customer record on a connection of its own, and hand-offs that pass
 * a job's parameters to a console worker through TServicoNivra_Helper and bring back its reply.
 * Create registers the thread through shared_from_this. execute keeps the stop token before
 * running the job's Execute, so each later hand-off of that thread ends with the jobs' stop. The
 * helper is made on the first hand-off and kept for the thread's life.
 */
#include "jobs/thread_acesso_banco.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "common/core/exceptions.h"
#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/text_log.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/servico_nivra.h"
#include "platform/event_log.h"

namespace zyn::jobs {

// BDUSAPROXY counts as set only when its trimmed, upper-cased text is "TRUE", so " true " is set
// while "1" or a null field is not. BDPORTA is copied only when the field holds a number, narrowed
// to 32 bits.
std::optional<TProxyRow> linhaTProxy(const TSQLQueryZYN& query) {
  if (query.IsEmpty()) return std::nullopt;
  TProxyRow linha;
  linha.BDUSAPROXY = upperLatin(trim(query.FieldByName("BDUSAPROXY").asString().value_or(""))) == "TRUE";
  linha.BDHOST = query.FieldByName("BDHOST").asString();
  linha.BDUSERNAME = query.FieldByName("BDUSERNAME").asString();
  linha.BDPASSWORD = query.FieldByName("BDPASSWORD").asString();
  if (auto porta = query.FieldByName("BDPORTA").asInt64()) linha.BDPORTA = static_cast<int32_t>(*porta);
  return linha;
}

TThreadAcessoBancoBase::TThreadAcessoBancoBase(AmbienteTarefas& ambiente)
    : WorkerThread(OnEnd::LeaveRegistry), ambiente_(ambiente), banco_(ambiente) {}

// Defined here, where TServicoNivra_Helper is a complete type, because the unique_ptr can delete
// the helper only where its full type is known.
TThreadAcessoBancoBase::~TThreadAcessoBancoBase() { FServicos_.reset(); }

// shared_from_this needs the object to be owned by a shared_ptr already. Create calls this right
// after make_shared, and a plain construction never reaches the registry.
void TThreadAcessoBancoBase::registra() {
  ambiente_.threads().adicionarThread(shared_from_this());
  FLogPorID = false;
}

void TThreadAcessoBancoBase::execute(std::stop_token stop) {
  // Kept for the hand-offs, which pass stop_ to the helper. Called before execute, they get a
  // default token that never reports a stop, so their waits end only with the worker.
  stop_ = stop;
  Execute(stop);
}

TSQLConnectionZYN& TThreadAcessoBancoBase::Connection() { return banco_.conexao(); }

TSQLQueryZYN& TThreadAcessoBancoBase::Query() { return banco_.query(Connection()); }

void TThreadAcessoBancoBase::logMessage(std::string_view prMensagem, bool prErro) {
  ambiente_.logServico(prMensagem, prErro, FLogNoServidorZYN);
}

void TThreadAcessoBancoBase::gravaLogArquivoTXT(std::string_view prMensagem) {
  ambiente_.utilitarioThreads().logThread(this, prMensagem, FLogPorID);
  if (ambiente_.debug())
    ambiente_.textLog().TGravaLogArquivoTXT::setLog(className(), prMensagem, true, true, false, true, "", 7);
}

TPersonalizacao TThreadAcessoBancoBase::aguardaPersonalizacaoEProxy(AmbienteTarefas& ambiente,
                                                                    const platform::WorkerThread* prSender,
                                                                    const TRetornoAbortarProcesso& prAbortar,
                                                                    TProxy& prProxy, bool prValidaBaseTeste) {
  // Cleared first, so a TPROXY read that raises leaves no stale settings. An empty table reaches
  // fromDataSet as a null row.
  prProxy.clear();
  TPersonalizacao resultado;
  const bool diagnostico = ambiente.debug();

  // A connection of its own, not the thread's. It is closed at the end of each pass that finds no
  // usable customer and opened again on the next pass.
  TSQLConnectionZYN conexao;
  TSQLQueryZYN query(&conexao);
  ambiente.fabricaConexoes().ConnectDB(conexao);
  query.setSQL("Select * from TPROXY");
  query.openOrRaise();
  const auto linha = linhaTProxy(query);
  prProxy.fromDataSet(linha ? &*linha : nullptr);
  query.Close();

  // Without an abort test, only a customer ends the loop. The test is asked once per pass, and the
  // 5 s sleep below does not watch it, so an abort can wait out one sleep. Read errors raise to
  // the caller.
  while (!prAbortar || !prAbortar()) {
    if (!conexao.Connected()) ambiente.fabricaConexoes().ConnectDB(conexao);
    query.setSQL("Select * from tpersonalizacao");
    query.openOrRaise();
    if (!query.IsEmpty()) {
      const int64_t codigo = query.Fields(0).asInt64().value_or(0);
      if (diagnostico && prSender != nullptr) {
        ambiente.eventLog().escreve(
            "ServidorZYN", platform::TipoEventoLog::Informacao,
            "Thread " + std::to_string(::syscall(SYS_gettid)) + " - " + prSender->className() + "\r\n" +
                "Personalização: " + std::to_string(codigo) + "\r\n" +
                (codigo > 0 ? "Iniciando processos" : "Aguardando personalização para iniciar processos"));
      }
      // The first column must be positive to count as a customer. The code returned is then read
      // from BDCODIGO, and the name from BDPERSONALIZACAO.
      if (codigo > 0) {
        resultado.wCodigo = static_cast<int32_t>(query.FieldByName("BDCODIGO").asInt64().value_or(0));
        resultado.wNome = query.FieldByName("BDPERSONALIZACAO").asString().value_or("");
        if (ExceptionHook* hook = ambiente.hook()) {
          if (TTratadorExcecoesDeriva* tratador = hook->tratador();
              tratador != nullptr && tratador->FPersonalizacao != resultado.wCodigo) {
            tratador->FPersonalizacao = resultado.wCodigo;
            tratador->FPersonalizacaoNome = resultado.wNome;
          }
        }
        if (!prValidaBaseTeste) break;
        query.setSQL("Select BDBASETESTE from TUPDATE");
        query.openOrRaise();
        // A test database keeps the loop going with the result already filled, so an abort from
        // here on returns that customer rather than zeros. Zeros come back only when no customer
        // was ever read.
        if (!query.Fields(0).asBool().value_or(false)) break;
      }
    }
    query.Close();
    conexao.Close();
    ambiente.sleeper().sleepFor(kIntervaloPersonalizacao);
  }
  return resultado;
}

bool TThreadAcessoBancoBase::passaPortao(AmbienteTarefas& ambiente, const platform::WorkerThread* prSender,
                                         std::stop_token stop, Sleeper& sleeper, bool prValidaBaseTeste) {
  const std::string nome =
      prSender != nullptr ? prSender->className() : std::string("TThreadAcessoBancoBase");
  // The message log and the thread's own log; a log that cannot be written
  // never keeps the thread in its gate.
  const auto registra = [&](const std::string& texto, bool erro) {
    ambiente.logServico(texto, erro);
    try {
      if (prSender != nullptr) ambiente.utilitarioThreads().logThread(prSender, texto, false);
    } catch (const std::exception&) {
    }
  };
  // The error is retried (a thread that ended on a passing error would never
  // come back), but said: once per distinct message, and once when it clears.
  std::string ultimoErro;
  while (!stop.stop_requested()) {
    try {
      TProxy proxy;
      aguardaPersonalizacaoEProxy(
          ambiente, prSender, [&stop] { return stop.stop_requested(); }, proxy, prValidaBaseTeste);
      if (!ultimoErro.empty() && !stop.stop_requested())
        registra(nome + ": a leitura do banco no início voltou a funcionar; iniciando.", false);
      break;
    } catch (const std::exception& e) {
      // Logged only when it differs from the previous message: errors A, A, B, A give three
      // entries.
      if (e.what() != ultimoErro) {
        ultimoErro = e.what();
        registra(nome + ": erro ao ler TPROXY, TPERSONALIZACAO ou TUPDATE no início (nova tentativa a cada " +
                     std::to_string(kIntervaloPersonalizacao.count() / 1000) + " s): " + ultimoErro,
                 true);
      }
      TThreadHelper::SleepThread(kIntervaloPersonalizacao, stop, sleeper);
    }
  }
  // The wait also returns when it sees the stop, so a stop during it answers false here rather
  // than a passed gate.
  return !stop.stop_requested();
}

std::string TThreadAcessoBancoBase::IniciarServiceNivraConsole(std::string_view prDescricao,
                                                               std::string_view prCmd) {
  if (prCmd.find(' ') != std::string_view::npos)
    throw Exception("Não se pode usar espaços no prCmd de IniciarServiceNivraConsole");
  const std::string comando = prCmd.empty() ? className() : std::string(prCmd);
  if (!FServicos_) FServicos_ = std::make_unique<TServicoNivra_Helper>(ambiente_);
  // The parameters go into the mailbox row before the worker starts.
  JsonValue parametros = JsonValue::object();
  AddParametros(parametros);
  std::string resposta;
  // Reset before each hand-off, so workerIniciado speaks of this call only. The callback sets it
  // as soon as the pid is known, before the wait, and logs the job's description only for a
  // created worker.
  workerIniciado_ = false;
  FServicos_->IniciarComParametros(GetCodigoProcesso(), comando, parametros, prDescricao, stop_, &resposta,
                                   [this](int32_t pid) {
                                     workerIniciado_ = pid != 0;
                                     if (pid == 0) return;
                                     const std::string descricao = GetDescricaoLogProcesso();
                                     if (!descricao.empty()) logMessage(descricao, false);
                                   });
  return resposta;
}

std::string TThreadAcessoBancoBase::IniciarServiceNivra(int32_t prPID, std::string_view prDescricao) {
  if (!FServicos_) FServicos_ = std::make_unique<TServicoNivra_Helper>(ambiente_);
  const std::string descricao = GetDescricaoLogProcesso();
  if (!descricao.empty()) logMessage(descricao, false);
  JsonValue parametros = JsonValue::object();
  AddParametros(parametros);
  std::string resposta;
  // The answer of entregaEAguarda is dropped, so a caller of this method cannot tell whether the
  // stop ended the wait.
  FServicos_->entregaEAguarda(GetCodigoProcesso(), parametros, prPID, prDescricao, stop_, &resposta);
  return resposta;
}

bool TThreadAcessoBancoBase::iniciarServiceNivraConsole(AmbienteTarefas& ambiente,
                                                        TTipoProcessoServicoNivra prProcesso,
                                                        const JsonValue& prParametros, int32_t prPID,
                                                        std::string_view prDescricao, std::stop_token stop) {
  return TServicoNivra_Helper(ambiente).entregaEAguarda(prProcesso, prParametros, prPID, prDescricao, stop,
                                                        nullptr);
}

}  // namespace zyn::jobs
