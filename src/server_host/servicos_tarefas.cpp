/*
 * Gives the job code two server-side tools: a backup manager reached through a remote methods
 * client, and start and stop of the signing service through the platform's service helper. The
 * backup factory opens a fresh connection and client on each call. The signing service keeps one
 * helper for its lifetime and builds a new auxiliary object for each start or stop.
 */
#include "server_host/servicos_tarefas.h"

#include "client_proxies/datasnap_util.h"
#include "client_proxies/gerenciador_zyn.h"
#include "common/config/server_config.h"
#include "platform/service_auxiliar.h"
#include "platform/service_control.h"

namespace zyn::server_host {

namespace {

// The signing program's own default and the setting's are one name.
static_assert(settings::kSignZynExe.defaultValue == platform::TServiceSignZYNAux::kProgramaPadrao);

class GerenciadorBackupProxy final : public jobs::GerenciadorBackup {
 public:
  // Credentials go onto the connection parameters before it opens; any failure to connect surfaces
  // from this constructor, and so from each call of the factory below.
  GerenciadorBackupProxy(ServerConfig& config, const SecretsFile& secrets)
      : conexao_(proxies::CriarConexaoGerenciador(config)) {
    proxies::aplicaCredenciaisServidor(conexao_->params(), secrets);
    conexao_->open();
    proxy_ = proxies::TDataSnapUtil::CriaMetodosClient<proxies::TGerenciadorZYNMetodosClient>(conexao_.get(),
                                                                                              true);
  }
  bool BackupRuning() override { return proxy_->BackupRuning(); }
  std::string getBackupNameAntesExcluirEmpresas() override {
    return proxy_->getBackupNameAntesExcluirEmpresas();
  }
  void StartBackup_Especial(const std::string& FileName) override { proxy_->StartBackup_Especial(FileName); }

 private:
  std::unique_ptr<proxies::DataSnapConnection> conexao_;
  std::unique_ptr<proxies::TGerenciadorZYNMetodosClient> proxy_;
};

}  // namespace

jobs::AbreGerenciadorBackup abreGerenciadorBackup(ServerConfig& config, const SecretsFile& secrets) {
  // The factory holds references to the settings and secrets, which must outlive it; each call
  // opens its own connection.
  return [&config, &secrets]() -> std::unique_ptr<jobs::GerenciadorBackup> {
    return std::make_unique<GerenciadorBackupProxy>(config, secrets);
  };
}

ServicoSignZYN::ServicoSignZYN(Dependencias d)
    : d_(std::move(d)),
      helper_(std::make_unique<platform::TServiceHelperZYN>(d_.servicos, d_.clock, d_.sleeper)) {}

ServicoSignZYN::~ServicoSignZYN() = default;

// A new auxiliary object is built on each start, reading the signing program's name from the
// settings at that moment.
bool ServicoSignZYN::iniciar() {
  platform::TServiceSignZYNAux sign(platform::ServicosIrmaos{*helper_, d_.processos, d_.sleeper, d_.log},
                                    d_.config.read(settings::kSignZynExe));
  return sign.iniciarServiceSignZYN(d_.baseDir);
}

// The stop does not pass the program name from the settings, so the auxiliary object uses its own
// default, which the `static_assert` above ties to the setting's default.
void ServicoSignZYN::parar() {
  platform::TServiceSignZYNAux(platform::ServicosIrmaos{*helper_, d_.processos, d_.sleeper, d_.log})
      .pararServiceSignZYN();
}

}  // namespace zyn::server_host
