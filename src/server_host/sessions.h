#pragma once
// What happens around a client session: the authentication's extra checks,
// the connect handler (refusal while the temporary tables load, the slot, the
// session's context, the live-session row) and the session's end.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/auth.h"
#include "rpc/session.h"
#include "server_host/connection_binding.h"

namespace zyn {
class TSettings;
class TControleNomeSistema;
}  // namespace zyn

namespace zyn::server_host {

class LiveSessions;

// ActiveUser: the live-session rows of the sessions, keyed by channel id.
class ActiveUserRows : public SessoesAtivasSink {
 public:
  explicit ActiveUserRows(LiveSessions& rows) : rows_(rows) {}
  // Inserts the row of the channel or updates its engine ids.
  void insereOuAtualiza(const ContextoSessao& sessao, std::string_view dadosProcessoRemoto) override;
  void exclui(int32_t id) override;

 private:
  LiveSessions& rows_;
};

class SessoesServidor : public rpc::SessionHooks {
 public:
  static constexpr std::string_view kMensagemCarregando =
      "Carregando tabelas temporárias, portanto não será possível entrar no sistema agora.";
  static constexpr std::string_view kUsuarioGerenciador = "GerenciadorZYN";
  static constexpr std::string_view kProcessoGerenciador = "GERENCIADORZYNSERVICO.EXE";
  // Stored in TPERSONALIZACAO while a shadow-copy task guards the database drive.
  static constexpr std::string_view kAvisoCopiaSombra =
      "<send><abort>O #SISTEMA# detectou que tem serviço de cópia de sombra de volume do Windows ativado no "
      "HD do "
      "servidor onde se encontra o banco de dados. Esse processo de cópia de sombra de volume poderá "
      "corromper o "
      "banco de dados do #SISTEMA# causando perda total dos dados!  Este serviço de cópia de sombra de "
      "volume do "
      "Windows que está ativo no HD do servidor onde se encontra o banco de dados do #SISTEMA#, DEVERÁ SER "
      "DESATIVADO IMEDIATAMENTE pelo seu TI. \r\rNOTA: Após desabilitar a cópia de sombra de volume do "
      "WinAPI.Windows, o servidor ZYN deverá ser reiniciado. \rAtenção: O acesso ao sistema só será liberado "
      "após "
      "desabilitar o serviço de cópia de sombra de volume do Windows!";

  struct Dependencies {
    TServidorMetodosGlobais& globais;  // the loader's state, the PID connection
    BindingSessoes& binding;
    TSettings& settings;  // [UPDATE] EmProcesso
    SessoesAtivasSink* sessoesAtivas = nullptr;
    const TControleNomeSistema* nomeSistema = nullptr;
    std::function<void(std::string_view)> logMensagemErro{};
    // The scheduled tasks of the machine, by name. There is no Windows task
    // scheduler here, so the default finds none.
    std::function<std::vector<std::string>()> tarefasAgendadas{};
    // The volume id ("{...}") of the mount point; empty when unknown.
    std::function<std::string(std::string_view)> guidVolume{};
    // Removes the operation locks the session with that number left (its
    // lock rows and reconciliation locks), at every session's end: a
    // session that bound no module, or whose connection died, leaves none.
    std::function<void(int32_t)> excluiBloqueiosSessao{};
  };

  explicit SessoesServidor(Dependencies dependencies);

  // After the platform accepted the user: the shadow-copy check (not for
  // the update manager). Takes no lock: the notice is written on a
  // connection of its own, by the first log-on of the process and by those
  // that find a shadow copy.
  void aposAutenticacao(std::string_view usuario);

  void onConnect(rpc::SessionContext& session) override;
  void onDisconnect(rpc::SessionContext& session) override;

  // The update manager is at work: its process text and [UPDATE] EmProcesso.
  bool gerenciadorEmProcesso(const rpc::SessionContext& session) const;
  // The drive of a database path ("C:\..." or "host:C:\...").
  static std::string driveDoBanco(std::string_view database);

 private:
  void gravaAvisoCopiaSombra(bool achou);

  Dependencies deps_;
  std::recursive_mutex FCSConectaDesconecta;
  int32_t ultimoNumeroSessao_ = 0;              // under FCSConectaDesconecta
  std::atomic<bool> avisoInicialFeito_{false};  // the first log-on's clearing of the notice
};

}  // namespace zyn::server_host
