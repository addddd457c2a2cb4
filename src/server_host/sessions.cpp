#include "server_host/sessions.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "common/config/update_state.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/query_log.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/fb/fb.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/product_names.h"
#include "remote_methods/unit_globals.h"
#include "server_host/status_files.h"

namespace zyn::server_host {

namespace {

constexpr std::string_view kRotinaConnect = "TServerContainerZYN.DSServidorZYNConnect";

void logConexao(remote_methods::TServidorMetodosGlobais& globais, const std::string& texto,
                TTipoEventoServidor evento) {
  if (QueryLog* log = globais.deps().queryLog) {
    try {
      log->LogConexaoServidorServico(texto, evento);
    } catch (...) {
      // The connection log is a diagnostic aid; the session goes on.
    }
  }
}

std::string textoEndereco(const std::string& endereco) {
  return ", Endereço: " + (endereco.empty() ? std::string("desconhecido") : endereco);
}

std::string quotedSql(std::string_view texto) {
  std::string r = "'";
  for (char c : texto) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

// The engine's "Procedure unknown" (isc_dsql_procedure_err).
constexpr int64_t kProcedimentoDesconhecido = 335544581;

}  // namespace

// --- ActiveUserRows ---

void ActiveUserRows::insereOuAtualiza(const ContextoSessao& sessao, std::string_view dadosProcessoRemoto) {
  try {
    std::lock_guard lock(rows_.CDS_CS());
    if (auto row = rows_.find(sessao.FIdCanalSessao)) {
      row->attachmentID = sessao.FAttachmentIdSessao;
      row->threadIDFirebird = sessao.FThreadIdFirebirdSessao;
      rows_.updateRow(*row);
      return;
    }
    LiveSessionRow row;
    row.ID = sessao.FIdCanalSessao;
    row.User_Windows = sessao.FUsuarioCliente;
    row.Pc_Name = sessao.FComputadorCliente;
    row.IP_Client = sessao.FIPCliente;
    row.procNamePID = std::string(dadosProcessoRemoto) + ";" + std::to_string(::syscall(SYS_gettid));
    row.attachmentID = sessao.FAttachmentIdSessao;
    row.threadIDFirebird = sessao.FThreadIdFirebirdSessao;
    rows_.addRow(row);
  } catch (...) {
    // The live-session file is a view for other programs; the session goes on.
  }
}

void ActiveUserRows::exclui(int32_t id) {
  try {
    rows_.removeRow(id);
  } catch (...) {
  }
}

// --- SessoesServidor ---

SessoesServidor::SessoesServidor(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::string SessoesServidor::driveDoBanco(std::string_view database) {
  const size_t doisPontos = database.find(':');
  if (doisPontos == 1) return std::string(database.substr(0, 3));
  if (doisPontos == std::string_view::npos) return {};
  return std::string(database.substr(doisPontos + 1, 3));
}

void SessoesServidor::aposAutenticacao(std::string_view usuario) {
  if (usuario == kUsuarioGerenciador) return;
  auto& globais = deps_.globais;
  // FDatabase: known from the start, read without the key section, so a
  // log-on never waits for a key call that waits on the engine.
  const std::string database = globais.secao().caminhoBanco();
  if (database.empty()) return;  // the service part is not running
  // One log-on of the process clears a stale notice; the others go on at
  // once, whether it succeeds or not.
  const bool primeira = !avisoInicialFeito_.exchange(true);
  const std::string drive = driveDoBanco(database);
  const std::string guid = deps_.guidVolume ? deps_.guidVolume(drive) : std::string();
  bool achou = false;
  if (!guid.empty() && deps_.tarefasAgendadas) {
    try {
      for (const std::string& tarefa : deps_.tarefasAgendadas()) {
        if (tarefa == "ShadowCopyVolume" + guid + ".job") {
          if (deps_.logMensagemErro)
            deps_.logMensagemErro(
                "Existe uma cópia de sombra de volume do Windows configurada para o drive '" + drive +
                "' onde está o banco de dados.");
          achou = true;
          break;
        }
      }
    } catch (...) {
      // A listing that fails ends the search; the log-on goes on.
    }
  }
  if (!achou && !primeira) return;
  gravaAvisoCopiaSombra(achou);
}

void SessoesServidor::gravaAvisoCopiaSombra(bool achou) {
  const std::string aviso = deps_.nomeSistema != nullptr
                                ? deps_.nomeSistema->getTextoSubstituindoSistema(kAvisoCopiaSombra)
                                : std::string(kAvisoCopiaSombra);
  const std::string motivo = quotedSql(aviso);
  // A connection of its own, outside every lock: with the engine away only
  // this log-on waits for the attach.
  auto conexao = deps_.globais.deps().connectDb.criaeRetornaSQLConnectionBanco();
  conexao->ExecuteDirect("execute procedure sp_seta_usuario(1)");
  if (achou)
    conexao->ExecuteDirect("update TPERSONALIZACAO set bdmotivocorrupcao=" + motivo);
  else
    conexao->ExecuteDirect("update TPERSONALIZACAO set bdmotivocorrupcao = null where bdmotivocorrupcao=" +
                           motivo);
  conexao->Close();
}

bool SessoesServidor::gerenciadorEmProcesso(const rpc::SessionContext& session) const {
  if (session.channelId() != 0 &&
      !upperAscii(session.property("remoteProcess_and_PID")).starts_with(kProcessoGerenciador))
    return false;
  return deps_.settings.getEmProcesso();
}

void SessoesServidor::onConnect(rpc::SessionContext& session) {
  // The shadow-copy notice is bookkeeping: a database without the customer's
  // procedure it calls (the starter installation's has none of them) still
  // lets its clients in. Any other failure refuses the log-on, as the engine
  // or the database is then not fit to serve it.
  try {
    aposAutenticacao(session.user());
  } catch (const fb::FbError& e) {
    if (!e.hasErrorCode(kProcedimentoDesconhecido)) throw;
    if (deps_.logMensagemErro)
      deps_.logMensagemErro("Erro ao verificar a cópia de sombra de volume na conexão: " +
                            std::string(e.what()));
  }
  auto& globais = deps_.globais;
  if (globais.carga().FLoadingTempTables().load() && globais.carga().FTipoExecucaoTemporarias().load() == 0 &&
      !gerenciadorEmProcesso(session))
    throw EExceptionTratadaInformativa_ZYN(std::string(kMensagemCarregando));

  std::unique_lock conecta(FCSConectaDesconecta);
  ContextoSessao& contexto = session.emplaceState<ContextoSessao>();
  // Positive 32-bit numbers; after the last one the count starts again.
  ultimoNumeroSessao_ = ultimoNumeroSessao_ == INT32_MAX ? 1 : ultimoNumeroSessao_ + 1;
  contexto.numeroSessao = ultimoNumeroSessao_;
  // A wallpaper connection is no session (no slot, no live-session row),
  // but the locks it takes name its own number and go when it ends.
  if (!session.property("Wallpaper").empty()) return;
  const std::string chave = std::to_string(contexto.numeroSessao);
  TControlaConexoesBanco& registro = deps_.binding.registro();
  int32_t numero = 0;
  bool temBinding = false;
  {
    TravaRegistro trava(registro, kRotinaConnect);
    auto& lista = registro.ListConns();
    int indice = registro.indiceSlot(chave);
    if (indice < 0) indice = registro.indiceSlot("0");
    if (indice >= 0 && lista[indice].chave == "0") {
      lista[indice].chave = chave;
      logConexao(globais,
                 "Utilizando conexão em standby... Posição " + std::to_string(indice) +
                     ", ThreadSession: " + chave + textoEndereco(session.peerAddress()),
                 TTipoEventoServidor::tepConexao);
    } else if (indice < 0) {
      int32_t maior = 0;
      for (const auto& slot : lista) maior = std::max(maior, slot.numero.numero);
      lista.push_back(SlotSessao{chave, TObjNumeroLargeInt{maior + 1}});
      indice = static_cast<int>(lista.size()) - 1;
    }
    numero = lista[indice].numero.numero;
    temBinding = registro.ConnsBanco().count(numero) != 0;
  }

  int32_t attachment = 0;
  if (temBinding) {
    // The slot is this session's now, so nobody else reaches its binding.
    // Its connection is probed and reopened outside the connect lock: with
    // the engine away the attach holds up this log-on alone.
    conecta.unlock();
    try {
      attachment = deps_.binding.preparaConexaoExistente(numero);
    } catch (...) {
      // The session is refused with the reopen's error; its slot waits for
      // the next one.
      {
        TravaRegistro trava(registro, kRotinaConnect);
        const int indice = registro.indiceSlot(chave);
        if (indice >= 0) registro.ListConns()[indice].chave = "0";
      }
      session.setState(nullptr);
      throw;
    }
    conecta.lock();
  }

  contexto.FIdCanalSessao = session.channelId();
  contexto.FUsuarioCliente = session.property("client_currentuser");
  contexto.FComputadorCliente = session.property("client_computer");
  contexto.FIPCliente = session.property("client_ip");
  contexto.FEnderecoConexao = session.peerAddress();
  contexto.FProcessoRemoto = session.property("remoteProcess_and_PID");
  contexto.FUsuarioNivra.clear();
  contexto.FUsuarioNivraZYN = false;
  contexto.FSessaoNaoEhConsole =
      upperAscii(contexto.FProcessoRemoto).find("SERVICONIVRA") == std::string::npos;
  contexto.FAttachmentIdSessao = temBinding ? attachment : 0;
  // HTTP sessions have no channel and no live-session row.
  if (contexto.FIdCanalSessao != 0 && deps_.sessoesAtivas != nullptr)
    deps_.sessoesAtivas->insereOuAtualiza(contexto, contexto.FProcessoRemoto);
  logConexao(globais,
             "Sessão aberta, ThreadSession: " + chave + ", Canal: " +
                 std::to_string(contexto.FIdCanalSessao) + textoEndereco(contexto.FEnderecoConexao),
             TTipoEventoServidor::tepConexao);
}

void SessoesServidor::onDisconnect(rpc::SessionContext& session) {
  ContextoSessao* contexto = session.state<ContextoSessao>();
  if (contexto == nullptr) return;  // refused
  // Outside the connect lock: the database work must not hold up log-ons.
  // The rest of the end runs whatever happens here.
  if (deps_.excluiBloqueiosSessao) {
    try {
      deps_.excluiBloqueiosSessao(contexto->numeroSessao);
    } catch (const std::exception& e) {
      if (deps_.logMensagemErro)
        deps_.logMensagemErro("Erro ao excluir as travas de operação da sessão " +
                              std::to_string(contexto->numeroSessao) + ": " + e.what());
    }
  }
  if (!session.property("Wallpaper").empty()) {
    session.setState(nullptr);
    return;
  }
  std::lock_guard conecta(FCSConectaDesconecta);
  const int32_t canal = contexto->FIdCanalSessao;
  const std::string chave = std::to_string(contexto->numeroSessao);
  const std::string endereco = contexto->FEnderecoConexao;
  {
    // A session that never bound a module gives its slot back here; one
    // that did gives it back when its last module goes.
    TControlaConexoesBanco& registro = deps_.binding.registro();
    TravaRegistro trava(registro, kRotinaConnect);
    const int indice = registro.indiceSlot(chave);
    if (indice >= 0) {
      auto& lista = registro.ListConns();
      const int32_t numero = lista[indice].numero.numero;
      if (registro.ConnsBanco().count(numero) == 0) {
        int32_t esperado = numero;
        if (deps_.globais.carga().FIdSessao_IntegracaoOrvel().compare_exchange_strong(esperado, -1))
          lista.erase(lista.begin() + indice);
        else
          lista[indice].chave = "0";
      }
    }
  }
  session.setState(nullptr);
  if (canal != 0 && deps_.sessoesAtivas != nullptr) deps_.sessoesAtivas->exclui(canal);
  logConexao(deps_.globais,
             "Sessão encerrada, ThreadSession: " + chave + ", Canal: " + std::to_string(canal) +
                 textoEndereco(endereco),
             TTipoEventoServidor::tepDesconexao);
}

}  // namespace zyn::server_host
