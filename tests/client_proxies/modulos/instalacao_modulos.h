/*
 * Builds a throwaway installation for module-process tests and serves the push calls such a
 * process makes. InstalacaoModulos writes ServidorZYN.ini and ServidorZYN.secrets under
 * <root>/servidor and rebuilds the paths and ServerConfig from them. deps() passes references to
 * these and to its other members into each TProcessoNivra, and registrado() also enters the new
 * context in clientes under the calling thread's key. PushStandIn registers TMetodosPushZYNService
 * on a sibling server, and all Metodos instances share one Estado that logs each call and keeps a
 * status and message per process code. Because deps() dereferences the current paths and config,
 * which escreveIni replaces, contexts are made after the last settings write.
 */
#pragma once
// An installation folder (<root>/servidor beside <root>/modulos) with the
// settings, secrets and product names a module-process context takes, and a
// push server stand-in that keeps each process's status and message.

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_proxies/processo_nivra.h"
#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/files/ini_file.h"
#include "common/text/datetime.h"
#include "remote_methods/product_names.h"
#include "rpc/session.h"
#include "support/sibling_stand_in.h"
#include "support/temp_dir.h"

namespace zyn::proxies::test {

class InstalacaoModulos {
 public:
  // An empty settings file is written first, so paths and config exist before any test rewrites
  // them; the secrets default to SiblingStandIn's lines.
  explicit InstalacaoModulos(const std::string& segredos = zyn::test::SiblingStandIn::secretsLines()) {
    escreveIni("");
    escreveSegredos(segredos);
  }

  std::filesystem::path servidor() const { return raiz.path() / "servidor"; }
  std::filesystem::path modulos() const { return raiz.path() / "modulos"; }

  // Writing the file alone would change nothing: paths and config are rebuilt from it each time,
  // and modulos is created beside servidor.
  void escreveIni(const std::string& texto) {
    raiz.write("servidor/ServidorZYN.ini", texto);
    std::filesystem::create_directories(modulos());
    paths = std::make_unique<InstallationPaths>(layout, IniFile::load(layout.configFile()));
    config = std::make_unique<ServerConfig>(layout, sleeper);
  }
  // The file is made owner-only (0600) before SecretsFile::load reads it.
  void escreveSegredos(const std::string& texto) {
    const auto arquivo = raiz.write("servidor/ServidorZYN.secrets", texto);
    ::chmod(arquivo.c_str(), 0600);
    secrets = SecretsFile::load(arquivo);
  }

  // The two lambdas read nomeComputador and enderecoIp when called, so values set after deps()
  // still take effect.
  DependenciasProcessoNivra deps() {
    return {clientes,
            layout,
            *paths,
            *config,
            secrets,
            nomes,
            [this] { return nomeComputador; },
            [this] { return enderecoIp; }};
  }

  // A context registered for the calling thread.
  std::shared_ptr<TProcessoNivra> registrado(zyn::JsonValue* parametros) {
    auto contexto = std::make_shared<TProcessoNivra>(deps(), parametros);
    // Registered under clientes.chaveAtual(), the key of the thread that calls registrado.
    clientes.registrar(clientes.chaveAtual(), contexto);
    return contexto;
  }

  zyn::test::TempDir raiz;
  InstallationLayout layout{raiz.path() / "servidor"};
  FakeSleeper sleeper;
  std::unique_ptr<InstallationPaths> paths;
  std::unique_ptr<ServerConfig> config;
  SecretsFile secrets;
  TControleNomeSistema nomes;
  ClientesConectados clientes;
  std::string nomeComputador;  // empty: "DEFAULT"
  std::string enderecoIp;      // empty: "127.0.0.1"
};

// The push server's five methods the context calls, over state kept per
// process code; each call is logged with its arguments and the
// client_currentuser of its session.
class PushStandIn : public zyn::test::SiblingStandIn {
 public:
  struct Chamada {
    std::string metodo;
    std::vector<std::string> argumentos;
    std::string usuarioCliente;
  };
  // registra reads the session before locking and stores an empty user when the call has no
  // session.
  struct Estado {
    void registra(std::string metodo, std::vector<std::string> argumentos) {
      const rpc::SessionContext* s = rpc::SessionContext::current();
      std::lock_guard lock(mutex);
      chamadas.push_back(
          {std::move(metodo), std::move(argumentos), s ? s->property("client_currentuser") : ""});
    }
    std::mutex mutex;
    std::vector<Chamada> chamadas;
    // std::map's operator[] makes unknown codes read as 0 and an empty message:
    // GetStatusProcesso(5) before any update returns 0 and adds key 5.
    std::map<int32_t, int32_t> status;
    std::map<int32_t, std::string> mensagens;
  };
  struct Metodos : rpc::ServerObject {
    explicit Metodos(Estado& e) : estado(e) {}
    void SetInconsistenciaProcessoIntegracaoSistemaNovo(int32_t prSistema, int32_t prProcesso,
                                                        int32_t prInconsistenciaOuErro,
                                                        const std::string& prMensagem) {
      estado.registra("SetInconsistenciaProcessoIntegracaoSistemaNovo",
                      {std::to_string(prSistema), std::to_string(prProcesso),
                       std::to_string(prInconsistenciaOuErro), prMensagem});
    }
    // registra takes the mutex itself, and std::mutex is not recursive, so the lock for the read
    // is taken only after registra returns.
    int32_t GetStatusProcesso(int32_t codigo) {
      estado.registra("GetStatusProcesso", {std::to_string(codigo)});
      std::lock_guard lock(estado.mutex);
      return estado.status[codigo];
    }
    std::string GetMensagemProcesso(int32_t codigo) {
      estado.registra("GetMensagemProcesso", {std::to_string(codigo)});
      std::lock_guard lock(estado.mutex);
      return estado.mensagens[codigo];
    }
    void AtualizarStatusProcesso(int32_t codigo, int32_t status) {
      estado.registra("AtualizarStatusProcesso", {std::to_string(codigo), std::to_string(status)});
      std::lock_guard lock(estado.mutex);
      estado.status[codigo] = status;
    }
    void AtualizarMensagemProcesso(int32_t codigo, const std::string& obs) {
      estado.registra("AtualizarMensagemProcesso", {std::to_string(codigo), obs});
      std::lock_guard lock(estado.mutex);
      estado.mensagens[codigo] = obs;
    }
    Estado& estado;
  };

  // The strings given to method() are the remote parameter names each method answers to, in
  // argument order.
  PushStandIn()
      : SiblingStandIn([this](rpc::ClassRegistry& registry, zyn::test::SiblingScript&) {
          registry
              .add<Metodos>("TMetodosPushZYNService", [this] { return std::make_unique<Metodos>(estado_); })
              .method("SetInconsistenciaProcessoIntegracaoSistemaNovo",
                      &Metodos::SetInconsistenciaProcessoIntegracaoSistemaNovo,
                      {"prSistema", "prProcesso", "prInconsistenciaOuErro", "prMensagem"})
              .method("GetStatusProcesso", &Metodos::GetStatusProcesso, {"ACodigoProcesso"})
              .method("GetMensagemProcesso", &Metodos::GetMensagemProcesso, {"ACodigoProcesso"})
              .method("AtualizarStatusProcesso", &Metodos::AtualizarStatusProcesso,
                      {"ACodigoProcesso", "ACodigoStatus"})
              .method("AtualizarMensagemProcesso", &Metodos::AtualizarMensagemProcesso,
                      {"ACodigoProcesso", "AObs"});
        }) {}

  Estado& estado() { return estado_; }
  // Returns a copy taken under the lock, so the caller can read it while calls still arrive.
  std::vector<Chamada> chamadas() {
    std::lock_guard lock(estado_.mutex);
    return estado_.chamadas;
  }

 private:
  Estado estado_;
};

}  // namespace zyn::proxies::test
