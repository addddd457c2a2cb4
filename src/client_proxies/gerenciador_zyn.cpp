/*
 * Client proxy for the update manager's remote class TGerenciadorZYNMetodos, plus a one-shot
 * helper that sends a file to it. A static table lists each remote method with its parameter names
 * and types and its result type. classInfo turns that table into the ProxyClassInfo that
 * TDataSnapUtil's validation compares with the server. Each proxy method fetches its cached
 * command by "TGerenciadorZYNMetodos.<method>", hands it and its arguments to executa, and reads
 * any result at the ordinal equal to its parameter count. The free functions build a connection
 * with CriarConexaoGerenciador, fill in its credentials from the secrets file, open it and call
 * through a temporary proxy.
 */
#include "client_proxies/gerenciador_zyn.h"

#include "client_proxies/datasnap_util.h"
#include "common/config/secrets.h"

namespace zyn::proxies {

using detalhe::executa;

// Built once, at the first call, as a function-local static, so the returned reference stays valid
// for the program's life. Each entry holds the method name, its parameters as name and type in
// call order, and its result type, with nullopt for a procedure.
const std::vector<MetodoRemoto>& metodosGerenciador() {
  using rpc::ValueType;
  // Keep each entry in step with the matching method below. The validation compares this table,
  // not the C++ signatures, with the server, so a method changed below without its entry here is
  // checked against stale types.
  static const std::vector<MetodoRemoto> metodos = {
      {"StartBackup_Manutencao", {}, std::nullopt},
      {"StartBackup_Verificacao", {}, std::nullopt},
      {"StartBackup_Normal", {}, std::nullopt},
      {"StartBackup_NormalCompacto", {}, std::nullopt},
      {"cancelaArquivoAtualStorageZYN", {}, std::nullopt},
      {"carregaDadosDataBaseGerenciador", {}, std::nullopt},
      {"dbcDeletePer", {}, std::nullopt},
      {"eMailLimpaDemais", {}, std::nullopt},
      {"LimpaBaseSecundaria", {}, std::nullopt},
      {"checkBI", {}, std::nullopt},
      {"BackupRuning", {}, ValueType::Boolean},
      {"BackupTerminated", {}, ValueType::Boolean},
      {"BackupRodandoEhManutencao", {}, ValueType::Boolean},
      {"atualizacaoRodando", {}, ValueType::Boolean},
      {"ServidorAplicacaoBancoNaMesmaMaquina", {}, ValueType::Boolean},
      {"temEmailTI", {}, ValueType::Boolean},
      {"temStorageZYN", {}, ValueType::Boolean},
      {"BackupStatus", {}, ValueType::String},
      {"getBackupNameAntesExcluirEmpresas", {}, ValueType::String},
      {"CarregaDadosDatabase", {}, ValueType::String},
      {"GetDadosProgressao", {}, ValueType::String},
      {"getVersaoFormatada", {}, ValueType::String},
      {"getAgendaBackupStreamB64Zip", {}, ValueType::String},
      {"getProxy", {}, ValueType::String},
      {"eMailNivra", {}, ValueType::String},
      {"ListaEmpresasBackupPorEmpresas", {}, ValueType::String},
      {"BackupZipPercent", {}, ValueType::Integer},
      {"getLogCount", {}, ValueType::Integer},
      {"getLogDetailCount", {}, ValueType::Integer},
      {"getStatusThreadStorageZYN", {}, ValueType::Integer},
      {"getHaltStatus", {}, ValueType::Integer},
      {"eMailCount", {}, ValueType::Integer},
      {"BackupdateTime", {}, ValueType::DateTime},
      {"listaArquivosEnvioZYNDisponiveis", {}, ValueType::JsonArray},
      {"getLastLog", {{"aPos", ValueType::Integer}}, ValueType::String},
      {"getLastLogDetail", {{"aPos", ValueType::Integer}}, ValueType::String},
      {"getLogEnvioArqsZYN", {{"prPos", ValueType::Integer}}, ValueType::String},
      {"StartBackup_Especial", {{"FileName", ValueType::String}}, std::nullopt},
      {"enviaArquivoStorageZYN", {{"prArquivo", ValueType::String}}, std::nullopt},
      {"enviaArquivoBancoZYN", {{"prArquivo", ValueType::String}}, std::nullopt},
      {"addAgendaBackupStreamB64Zip", {{"prCdsBackup", ValueType::String}}, std::nullopt},
      {"setProxy", {{"prProxyInfo", ValueType::String}}, std::nullopt},
      {"eMailNew", {{"Value", ValueType::String}}, std::nullopt},
      {"getBackupNameEspecial", {{"prDescricao", ValueType::String}}, ValueType::String},
      {"EchoString", {{"Value", ValueType::String}}, ValueType::String},
      {"getCampoTelaBackup", {{"prCampo", ValueType::String}}, ValueType::String},
      {"CommandText", {{"prSQLExec", ValueType::String}}, ValueType::String},
      {"eMailExists", {{"Value", ValueType::String}}, ValueType::Boolean},
      {"SetaNivraVezuVeriv", {{"prDestVezuVeriv", ValueType::Boolean}}, std::nullopt},
      {"setCampoTelaBackup", {{"prCampo", ValueType::String}, {"prValue", ValueType::String}}, std::nullopt},
      {"post_LoginNivra_validUser",
       {{"prLogin", ValueType::String}, {"prSenha", ValueType::String}},
       ValueType::String},
      {"restauraBackup",
       {{"prBackup", ValueType::String},
        {"prCheckList", ValueType::Boolean},
        {"prVersaoGerenciadorZYN", ValueType::String}},
       std::nullopt},
      {"insereLog",
       {{"prAcao", ValueType::String},
        {"prNomeMicro", ValueType::String},
        {"prIPMicro", ValueType::String},
        {"prNomeTela", ValueType::String},
        {"prTituloTela", ValueType::String},
        {"prTabela", ValueType::String},
        {"prNomeUsuIntranet", ValueType::String},
        {"prCodUsuIntranet", ValueType::Integer},
        {"prErro", ValueType::Boolean}},
       std::nullopt},
      {"rodaAtualizacao",
       {{"prCaminhoFTP", ValueType::Integer},
        {"prAtualizacaoManual", ValueType::Boolean},
        {"prModoExecute", ValueType::Integer},
        {"prAtualizacaoReleaseLocal", ValueType::Boolean},
        {"prVerificaBackupNoBackup", ValueType::Boolean},
        {"prMarcasTempo", ValueType::Boolean},
        {"prBackup", ValueType::Boolean},
        {"prManutencaoBase", ValueType::Boolean},
        {"prAtualizacaoRapida", ValueType::Boolean},
        {"prEnvioStorageZYN", ValueType::Boolean},
        {"prPastaVersaoLocal", ValueType::String},
        {"prVersaoGerenciadorZYN", ValueType::String},
        {"prListaParametros", ValueType::String},
        {"prTipoAtualizacao", ValueType::Integer}},
       std::nullopt},
  };
  return metodos;
}

const ProxyClassInfo& TGerenciadorZYNMetodosClient::classInfo() {
  // The name must be the server class's name followed by "Client", because the validation finds
  // the server class by appending "Client" to each listed name. The info is built once, from the
  // table, at the first call.
  static const ProxyClassInfo info = infoDaTabela("TGerenciadorZYNMetodosClient", metodosGerenciador());
  return info;
}

// Procedures without parameters fetch the command, which is created and prepared at this proxy's
// first call of the method and reused afterwards. They run it and read nothing back; any failure
// from executa reaches the caller unchanged.
void TGerenciadorZYNMetodosClient::StartBackup_Manutencao() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.StartBackup_Manutencao");
  executa(c);
}

void TGerenciadorZYNMetodosClient::StartBackup_Verificacao() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.StartBackup_Verificacao");
  executa(c);
}

void TGerenciadorZYNMetodosClient::StartBackup_Normal() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.StartBackup_Normal");
  executa(c);
}

void TGerenciadorZYNMetodosClient::StartBackup_NormalCompacto() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.StartBackup_NormalCompacto");
  executa(c);
}

void TGerenciadorZYNMetodosClient::cancelaArquivoAtualStorageZYN() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.cancelaArquivoAtualStorageZYN");
  executa(c);
}

void TGerenciadorZYNMetodosClient::carregaDadosDataBaseGerenciador() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.carregaDadosDataBaseGerenciador");
  executa(c);
}

void TGerenciadorZYNMetodosClient::dbcDeletePer() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.dbcDeletePer");
  executa(c);
}

void TGerenciadorZYNMetodosClient::eMailLimpaDemais() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.eMailLimpaDemais");
  executa(c);
}

void TGerenciadorZYNMetodosClient::LimpaBaseSecundaria() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.LimpaBaseSecundaria");
  executa(c);
}

// Same pattern as the procedures above; no argument is sent and no value is read.
void TGerenciadorZYNMetodosClient::checkBI() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.checkBI");
  executa(c);
}

// Functions without parameters: the return value is the method's only parameter, so it sits at
// ordinal 0.
bool TGerenciadorZYNMetodosClient::BackupRuning() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.BackupRuning");
  executa(c);
  // Read from the same command after executa; the command keeps this value until this method runs
  // again on this proxy.
  return c.parameter(0).getBoolean();
}

bool TGerenciadorZYNMetodosClient::BackupTerminated() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.BackupTerminated");
  executa(c);
  return c.parameter(0).getBoolean();
}

bool TGerenciadorZYNMetodosClient::BackupRodandoEhManutencao() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.BackupRodandoEhManutencao");
  executa(c);
  return c.parameter(0).getBoolean();
}

bool TGerenciadorZYNMetodosClient::atualizacaoRodando() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.atualizacaoRodando");
  executa(c);
  return c.parameter(0).getBoolean();
}

bool TGerenciadorZYNMetodosClient::ServidorAplicacaoBancoNaMesmaMaquina() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.ServidorAplicacaoBancoNaMesmaMaquina");
  executa(c);
  return c.parameter(0).getBoolean();
}

bool TGerenciadorZYNMetodosClient::temEmailTI() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.temEmailTI");
  executa(c);
  return c.parameter(0).getBoolean();
}

bool TGerenciadorZYNMetodosClient::temStorageZYN() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.temStorageZYN");
  executa(c);
  return c.parameter(0).getBoolean();
}

// Text results follow the same pattern, read with getWideString at ordinal 0.
std::string TGerenciadorZYNMetodosClient::BackupStatus() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.BackupStatus");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::getBackupNameAntesExcluirEmpresas() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getBackupNameAntesExcluirEmpresas");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::CarregaDadosDatabase() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.CarregaDadosDatabase");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::GetDadosProgressao() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.GetDadosProgressao");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::getVersaoFormatada() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getVersaoFormatada");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::getAgendaBackupStreamB64Zip() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getAgendaBackupStreamB64Zip");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::getProxy() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getProxy");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::eMailNivra() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.eMailNivra");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TGerenciadorZYNMetodosClient::ListaEmpresasBackupPorEmpresas() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.ListaEmpresasBackupPorEmpresas");
  executa(c);
  return c.parameter(0).getWideString();
}

// Integer results are read with getInt32 at ordinal 0.
int32_t TGerenciadorZYNMetodosClient::BackupZipPercent() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.BackupZipPercent");
  executa(c);
  return c.parameter(0).getInt32();
}

int32_t TGerenciadorZYNMetodosClient::getLogCount() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getLogCount");
  executa(c);
  return c.parameter(0).getInt32();
}

int32_t TGerenciadorZYNMetodosClient::getLogDetailCount() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getLogDetailCount");
  executa(c);
  return c.parameter(0).getInt32();
}

int32_t TGerenciadorZYNMetodosClient::getStatusThreadStorageZYN() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getStatusThreadStorageZYN");
  executa(c);
  return c.parameter(0).getInt32();
}

int32_t TGerenciadorZYNMetodosClient::getHaltStatus() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getHaltStatus");
  executa(c);
  return c.parameter(0).getInt32();
}

int32_t TGerenciadorZYNMetodosClient::eMailCount() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.eMailCount");
  executa(c);
  return c.parameter(0).getInt32();
}

// The date-time result is converted by the parameter's getAsDateTime into a LocalDateTime.
LocalDateTime TGerenciadorZYNMetodosClient::BackupdateTime() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.BackupdateTime");
  executa(c);
  return c.parameter(0).getAsDateTime();
}

// The JSON answer follows the proxy's instance-owner flag. With the flag, the command keeps its
// own hold until this method's next call; without it, the returned pointer is the caller's only
// hold.
JsonResult TGerenciadorZYNMetodosClient::listaArquivosEnvioZYNDisponiveis() {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.listaArquivosEnvioZYNDisponiveis");
  executa(c);
  return c.parameter(0).getJSONValue(instanceOwner());
}

// One IN parameter at ordinal 0, so the result moves to ordinal 1. The argument is passed in the
// position the table's entry gives it.
std::string TGerenciadorZYNMetodosClient::getLastLog(int32_t aPos) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getLastLog");
  executa(c, aPos);
  return c.parameter(1).getWideString();
}

std::string TGerenciadorZYNMetodosClient::getLastLogDetail(int32_t aPos) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getLastLogDetail");
  executa(c, aPos);
  return c.parameter(1).getWideString();
}

// Same shape as getLastLog: prPos at ordinal 0, the text at ordinal 1.
std::string TGerenciadorZYNMetodosClient::getLogEnvioArqsZYN(int32_t prPos) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getLogEnvioArqsZYN");
  executa(c, prPos);
  return c.parameter(1).getWideString();
}

// Procedures with one parameter pass the argument on and read nothing back.
void TGerenciadorZYNMetodosClient::StartBackup_Especial(const std::string& FileName) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.StartBackup_Especial");
  executa(c, FileName);
}

void TGerenciadorZYNMetodosClient::enviaArquivoStorageZYN(const std::string& prArquivo) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.enviaArquivoStorageZYN");
  executa(c, prArquivo);
}

void TGerenciadorZYNMetodosClient::enviaArquivoBancoZYN(const std::string& prArquivo) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.enviaArquivoBancoZYN");
  executa(c, prArquivo);
}

void TGerenciadorZYNMetodosClient::addAgendaBackupStreamB64Zip(const std::string& prCdsBackup) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.addAgendaBackupStreamB64Zip");
  executa(c, prCdsBackup);
}

void TGerenciadorZYNMetodosClient::setProxy(const std::string& prProxyInfo) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.setProxy");
  executa(c, prProxyInfo);
}

void TGerenciadorZYNMetodosClient::eMailNew(const std::string& Value) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.eMailNew");
  executa(c, Value);
}

// One string argument at ordinal 0 and a text result at ordinal 1.
std::string TGerenciadorZYNMetodosClient::getBackupNameEspecial(const std::string& prDescricao) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getBackupNameEspecial");
  executa(c, prDescricao);
  return c.parameter(1).getWideString();
}

std::string TGerenciadorZYNMetodosClient::EchoString(const std::string& Value) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.EchoString");
  executa(c, Value);
  return c.parameter(1).getWideString();
}

std::string TGerenciadorZYNMetodosClient::getCampoTelaBackup(const std::string& prCampo) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.getCampoTelaBackup");
  executa(c, prCampo);
  return c.parameter(1).getWideString();
}

// prSQLExec goes to the server as given, and the returned text comes from ordinal 1.
std::string TGerenciadorZYNMetodosClient::CommandText(const std::string& prSQLExec) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.CommandText");
  executa(c, prSQLExec);
  return c.parameter(1).getWideString();
}

// The boolean result of a one-parameter method sits at ordinal 1.
bool TGerenciadorZYNMetodosClient::eMailExists(const std::string& Value) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.eMailExists");
  executa(c, Value);
  return c.parameter(1).getBoolean();
}

// A single boolean argument at ordinal 0, with no result.
void TGerenciadorZYNMetodosClient::SetaNivraVezuVeriv(bool prDestVezuVeriv) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.SetaNivraVezuVeriv");
  executa(c, prDestVezuVeriv);
}

// Argument order matters because parameters are set by ordinal: prCampo goes to 0 and prValue to
// 1, as in the table.
void TGerenciadorZYNMetodosClient::setCampoTelaBackup(const std::string& prCampo,
                                                      const std::string& prValue) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.setCampoTelaBackup");
  executa(c, prCampo, prValue);
}

// Two IN parameters, so the result is read at ordinal 2.
std::string TGerenciadorZYNMetodosClient::post_LoginNivra_validUser(const std::string& prLogin,
                                                                    const std::string& prSenha) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.post_LoginNivra_validUser");
  executa(c, prLogin, prSenha);
  return c.parameter(2).getWideString();
}

// Mixed types at ordinals 0 to 2 (string, boolean, string); swapping two arguments here would not
// match the table's types.
void TGerenciadorZYNMetodosClient::restauraBackup(const std::string& prBackup, bool prCheckList,
                                                  const std::string& prVersaoGerenciadorZYN) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.restauraBackup");
  executa(c, prBackup, prCheckList, prVersaoGerenciadorZYN);
}

// Nine parameters whose order must match the table's entry exactly: prCodUsuIntranet is ordinal 7
// and prErro is ordinal 8. Nothing is read back.
void TGerenciadorZYNMetodosClient::insereLog(const std::string& prAcao, const std::string& prNomeMicro,
                                             const std::string& prIPMicro, const std::string& prNomeTela,
                                             const std::string& prTituloTela, const std::string& prTabela,
                                             const std::string& prNomeUsuIntranet, int32_t prCodUsuIntranet,
                                             bool prErro) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.insereLog");
  executa(c, prAcao, prNomeMicro, prIPMicro, prNomeTela, prTituloTela, prTabela, prNomeUsuIntranet,
          prCodUsuIntranet, prErro);
}

// Fourteen parameters with no result; prTipoAtualizacao is the last, at ordinal 13. The arguments
// follow the table's order, which the server's description is checked against.
void TGerenciadorZYNMetodosClient::rodaAtualizacao(
    int32_t prCaminhoFTP, bool prAtualizacaoManual, int32_t prModoExecute, bool prAtualizacaoReleaseLocal,
    bool prVerificaBackupNoBackup, bool prMarcasTempo, bool prBackup, bool prManutencaoBase,
    bool prAtualizacaoRapida, bool prEnvioStorageZYN, const std::string& prPastaVersaoLocal,
    const std::string& prVersaoGerenciadorZYN, const std::string& prListaParametros,
    int32_t prTipoAtualizacao) {
  ServerMethodCommand& c = command("TGerenciadorZYNMetodos.rodaAtualizacao");
  executa(c, prCaminhoFTP, prAtualizacaoManual, prModoExecute, prAtualizacaoReleaseLocal,
          prVerificaBackupNoBackup, prMarcasTempo, prBackup, prManutencaoBase, prAtualizacaoRapida,
          prEnvioStorageZYN, prPastaVersaoLocal, prVersaoGerenciadorZYN, prListaParametros,
          prTipoAtualizacao);
}

// Copies the server user and key from the secrets file into the authentication parameters, and
// only when both are present. With either one missing, nothing changes, so whatever the params
// already held (empty by default) is used. Call it before open.
void aplicaCredenciaisServidor(DataSnapParams& params, const SecretsFile& secrets) {
  const auto usuario = secrets.get(kSecretUsuarioServidor);
  const auto chave = secrets.get(kSecretChaveServidor);
  // One half of the pair alone is never applied, so user and key always come from the same source.
  if (!usuario || !chave) return;
  params.dsAuthenticationUser = *usuario;
  params.dsAuthenticationPassword = *chave;
}

void enviaArquivoBancoZYN(ServerConfig& config, const SecretsFile& secrets, const std::string& prArquivo) {
  auto conexao = CriarConexaoGerenciador(config);
  aplicaCredenciaisServidor(conexao->params(), secrets);
  // Transport errors and the server's refusal of the session propagate to the caller; nothing has
  // been sent at that point.
  conexao->open();
  // A server that does not list the method is skipped silently: the function returns without
  // sending the file or raising. The match is the exact "Class.Method" text, case-insensitive,
  // after one ListMethods call per class up to the one that has it.
  if (!TDataSnapUtil::TemMetodoRemoto(conexao.get(), "TGerenciadorZYNMetodos.enviaArquivoBancoZYN")) return;
  // The temporary proxy is destroyed at the end of this statement, before conexao closes the
  // connection at return, so the proxy never outlives the connection it borrows. Calling through
  // the object reaches the member, not this free function of the same name.
  TGerenciadorZYNMetodosClient(conexao.get()).enviaArquivoBancoZYN(prArquivo);
}

}  // namespace zyn::proxies
