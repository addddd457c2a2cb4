#pragma once
// Calls of this server to the local update manager (TGerenciadorZYNMetodos)
// on the connection CriarConexaoGerenciador makes.

#include <string>
#include <string_view>

#include <vector>

#include "client_proxies/datasnap_connection.h"
#include "client_proxies/ds_admin_client.h"
#include "client_proxies/proxy_tabela.h"
#include "common/text/datetime.h"

namespace zyn {
class SecretsFile;
}

namespace zyn::proxies {

// The 54 methods of TGerenciadorZYNMetodos, in the manager's order.
const std::vector<MetodoRemoto>& metodosGerenciador();

// The proxy of the update manager. Every parameter is a scalar; a method
// without a result reads nothing back; listaArquivosEnvioZYNDisponiveis
// answers a JSON array held as the instance-owner flag says. The manager
// being down is the transport's EIdSocketError 10061 when the caller opens
// the connection.
class TGerenciadorZYNMetodosClient : public TDSAdminClient {
 public:
  using TDSAdminClient::TDSAdminClient;
  static const ProxyClassInfo& classInfo();

  void StartBackup_Manutencao();
  void StartBackup_Verificacao();
  void StartBackup_Normal();
  void StartBackup_NormalCompacto();
  void cancelaArquivoAtualStorageZYN();
  void carregaDadosDataBaseGerenciador();
  void dbcDeletePer();
  void eMailLimpaDemais();
  void LimpaBaseSecundaria();
  void checkBI();
  bool BackupRuning();
  bool BackupTerminated();
  bool BackupRodandoEhManutencao();
  bool atualizacaoRodando();
  bool ServidorAplicacaoBancoNaMesmaMaquina();
  bool temEmailTI();
  bool temStorageZYN();
  std::string BackupStatus();
  std::string getBackupNameAntesExcluirEmpresas();
  std::string CarregaDadosDatabase();
  std::string GetDadosProgressao();
  std::string getVersaoFormatada();
  std::string getAgendaBackupStreamB64Zip();
  std::string getProxy();
  std::string eMailNivra();
  std::string ListaEmpresasBackupPorEmpresas();
  int32_t BackupZipPercent();
  int32_t getLogCount();
  int32_t getLogDetailCount();
  int32_t getStatusThreadStorageZYN();
  int32_t getHaltStatus();
  int32_t eMailCount();
  LocalDateTime BackupdateTime();
  JsonResult listaArquivosEnvioZYNDisponiveis();
  std::string getLastLog(int32_t aPos);
  std::string getLastLogDetail(int32_t aPos);
  std::string getLogEnvioArqsZYN(int32_t prPos);
  void StartBackup_Especial(const std::string& FileName);
  void enviaArquivoStorageZYN(const std::string& prArquivo);
  void enviaArquivoBancoZYN(const std::string& prArquivo);
  void addAgendaBackupStreamB64Zip(const std::string& prCdsBackup);
  void setProxy(const std::string& prProxyInfo);
  void eMailNew(const std::string& Value);
  std::string getBackupNameEspecial(const std::string& prDescricao);
  std::string EchoString(const std::string& Value);
  std::string getCampoTelaBackup(const std::string& prCampo);
  std::string CommandText(const std::string& prSQLExec);
  bool eMailExists(const std::string& Value);
  void SetaNivraVezuVeriv(bool prDestVezuVeriv);
  void setCampoTelaBackup(const std::string& prCampo, const std::string& prValue);
  std::string post_LoginNivra_validUser(const std::string& prLogin, const std::string& prSenha);
  void restauraBackup(const std::string& prBackup, bool prCheckList,
                      const std::string& prVersaoGerenciadorZYN);
  void insereLog(const std::string& prAcao, const std::string& prNomeMicro, const std::string& prIPMicro,
                 const std::string& prNomeTela, const std::string& prTituloTela, const std::string& prTabela,
                 const std::string& prNomeUsuIntranet, int32_t prCodUsuIntranet, bool prErro);
  void rodaAtualizacao(int32_t prCaminhoFTP, bool prAtualizacaoManual, int32_t prModoExecute,
                       bool prAtualizacaoReleaseLocal, bool prVerificaBackupNoBackup, bool prMarcasTempo,
                       bool prBackup, bool prManutencaoBase, bool prAtualizacaoRapida, bool prEnvioStorageZYN,
                       const std::string& prPastaVersaoLocal, const std::string& prVersaoGerenciadorZYN,
                       const std::string& prListaParametros, int32_t prTipoAtualizacao);
};

// The identity this server presents to the sibling servers of the
// installation (the update manager and the others): the secrets
// SERVIDOR_USUARIO and SERVIDOR_CHAVE. Both must be there; without them the
// connection goes unauthenticated, which a sibling that checks refuses.
inline constexpr std::string_view kSecretUsuarioServidor = "SERVIDOR_USUARIO";
inline constexpr std::string_view kSecretChaveServidor = "SERVIDOR_CHAVE";
void aplicaCredenciaisServidor(DataSnapParams& params, const SecretsFile& secrets);

// Hands the file to the manager for upload when it publishes
// "TGerenciadorZYNMetodos.enviaArquivoBancoZYN"; a manager without the
// method gets no call. Failures (none listening, refused, the call's error)
// raise.
void enviaArquivoBancoZYN(ServerConfig& config, const SecretsFile& secrets, const std::string& prArquivo);

}  // namespace zyn::proxies
