/*
 * Declares a client-side proxy whose member functions mirror remote methods by name, parameter
 * order and result type. Remote values map to int32_t, bool, std::string, LocalDateTime,
 * zyn::JsonValue arguments, JsonResult results, ListaDeTextos lists and const ObjetoSemForma
 * pointers. The class declares no data members and inherits its constructors, so a caller builds
 * it like a TDSAdminClient and then calls its methods. A free function returns the method
 * descriptions as a vector in table order, and a static member returns the class descriptor.
 */
#pragma once
// Written by scripts/gen-client-proxies from zyn_metodos.tabela:
// edit the table and run the script again.
//
// The client side of TZYNMetodos, this server's general remote-method class
// (as the module processes see it): one method for each published method,
// with its name, parameters and result.

#include <cstdint>
#include <string>
#include <vector>

#include "client_proxies/datasnap_util.h"
#include "client_proxies/ds_admin_client.h"
#include "client_proxies/proxy_tabela.h"
#include "client_proxies/proxy_valores.h"
#include "common/text/datetime.h"
#include "common/text/money.h"

namespace zyn::proxies {

// The 197 methods of TZYNMetodos as they travel, in the table's order.
const std::vector<MetodoRemoto>& metodosZYNMetodos();

// Declares no data members of its own. The using-declaration inherits every TDSAdminClient
// constructor, so an instance is built with exactly the base's arguments, and everything this
// class adds is member functions.
class TZYNMetodosClient : public TDSAdminClient {
 public:
  using TDSAdminClient::TDSAdminClient;
  // Static and returning a const reference, so callers can read the class description without
  // constructing a client and cannot modify it through the result.
  static const ProxyClassInfo& classInfo();

  void SetStatusProcessoQuelt(int32_t prCodAgendamento, int32_t prCodPlanoQuelt, int32_t prCodEmp,
                              int32_t prOrdemAgendamento, const std::string& prMessage, int32_t prStatus);
  bool GetQueltProcessando();
  std::string AdicionarInconsistenciaQuelt(const std::string& prSQLInconsistencia);
  void MeuLogMessage(const std::string& AMensagem, bool AExibirLogServidor);
  std::string GetFileNameLogThreadQuelt(const std::string& p0);
  // Both this and GetServerDateTime take no arguments and return LocalDateTime, so a call to the
  // wrong one still compiles; pick by name against the table.
  LocalDateTime getHoraReal();
  LocalDateTime GetServerDateTime();
  // The getter and UpdateCodigoAlteracoesGlobais share the same shape, no arguments and an int32_t
  // result, so the two are told apart only by name.
  int32_t GetCodigoAlteracoesGlobais();
  int32_t UpdateCodigoAlteracoesGlobais();
  // Parameters named p0..pN say nothing in their names and are matched purely by position. Here
  // four strings come first, so swapping two of them still compiles and only the server's
  // behaviour reveals it.
  int32_t GetChaveNoServidor(const std::string& p0, const std::string& p1, const std::string& p2,
                             const std::string& p3, int32_t p4);
  int32_t GetCodigoTerceiroEmp(int32_t p0, int32_t p1);
  int32_t GetCodigoEmpresasSCP(int32_t p0, int32_t p1);
  int32_t GetCodigoBem(int32_t p0, int32_t p1);
  int32_t GetCodigoSocio(int32_t p0, int32_t p1);
  // Thirteen positional parameters in runs of one type: five ints, then four strings, three bools
  // and a final int. The compiler cannot catch an argument placed in the wrong slot within a run,
  // so check the table's order before changing a call.
  int32_t GetChaveProduto(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4, const std::string& p5,
                          const std::string& p6, const std::string& p7, const std::string& p8, bool p9,
                          bool p10, bool p11, int32_t p12);
  int32_t GetChaveProdutoCadastro(int32_t p0);
  int32_t GetCodigoTerceiro(int32_t p0);
  int32_t GetCodigoPlanoTroca(int32_t p0);
  int32_t GetCodigoPlanoTrocaCFOP(int32_t p0);
  int32_t GetCodigoPlanoTrocaContabil(int32_t p0);
  int32_t GetConta(int32_t p0);
  int32_t GetOrdem_DARF(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4);
  int32_t GetChave_Darf(int32_t p0);
  int32_t GetChavePgto_Darf(int32_t p0, int32_t p1);
  int32_t GetCodigoPagamento_DARF(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5);
  int32_t GetCodigo_UnidadeMedida(int32_t p0, int32_t p1);
  JsonResult GetCodigo_UnidadeMedida_Integracao(zyn::JsonValue p0);
  int32_t GetCodigoFatConv(int32_t p0, int32_t p1, int32_t p2);
  int32_t GetCodigo_CadCertificado(int32_t p0, int32_t p1);
  int32_t GetCodigoPlanoTrocaContabilizacao(int32_t p0);
  int32_t GetCodigoSelecaoContas(int32_t p0);
  int32_t GetCodigoComplementoHistVinculo(int32_t p0);
  int32_t GetChave_ReqLivros(int32_t p0);
  int32_t GetOrdem_ReqLivrosItens(int32_t p0, int32_t p1);
  int32_t GetChaveContratoImobiliario(int32_t p0, int32_t p1, int32_t p2);
  int32_t GetChaveProcesso(int32_t p0, int32_t p1);
  int32_t getChaveGeradorRelatorio();
  int32_t GetCodigoInconsistencia(int32_t p0);
  int32_t GetChave_VEF_BASE_TPLAIMPE115(int32_t p0, int32_t p1);
  int32_t GetChave_VEF_BASE_TPLANOCONFSN(int32_t p0, int32_t p1);
  int32_t GetChave_VEF_BASE_TCONFGIAST(int32_t p0, int32_t p1);
  int32_t GetChave_VEF_BASE_TPLANOCAT42SP(int32_t p0, int32_t p1);
  int32_t GetChave_VEF_BASE_TCONFDECLANRJ(int32_t p0, int32_t p1);
  int32_t GetChave_VEF_BASE_TPLACONFADRCST(int32_t p0, int32_t p1);
  int32_t GetChave_VEF_BASE_TPLANOCCAUTOMATICO(int32_t p0, int32_t p1);
  int32_t GetChave_EXPORTACAO_ITEMSTELA_CONFIG(int32_t p0, const std::string& p1);
  int32_t GetChave_VEF_BASE_TPLANOSIMPORTACAO(int32_t p0, int32_t p1);
  int32_t GetChave_PARCELAIMPOSTOPGTO(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4);
  int32_t getChaveBlocoNotas();
  int32_t GetChaveVincProcessoConci(int32_t p0, int32_t p1, int32_t p2, int32_t p3);
  // Returns its outcome as a string, while Executa_Confirmando and Executa_Delete below return
  // JsonResult. Every zyn::JsonValue parameter in this class, here and elsewhere, is taken by
  // value.
  std::string Executa_Script(zyn::JsonValue p0, int32_t p1, bool p2, const std::string& p3);
  std::string Executa_Script_ImportacaoConcorrentes(zyn::JsonValue p0);
  std::string Executa_Script_Asyncrono(zyn::JsonValue p0);
  // Returns void, unlike Executa_Script_Asyncrono above, which returns a string, so this call
  // itself hands back no outcome.
  void Executa_Script_AsynchronoList(zyn::JsonValue p0, const std::string& p1);
  JsonResult Executa_Confirmando(zyn::JsonValue p0);
  JsonResult Executa_Delete(zyn::JsonValue p0);
  std::string Executa_Script_TextBlobField(const std::string& p0, const std::string& p1, zyn::JsonValue p2);
  std::string ExecutaScriptTrans(zyn::JsonValue p0, const std::string& p1);
  // None of the three transaction calls takes a parameter, so whichever transaction they act on is
  // not named in the call.
  void ExecutaScriptTrans_StartTransaction();
  void ExecutaScriptTrans_Commit();
  void ExecutaScriptTrans_Rollback();
  // Shaped like an event handler with a sender argument. The pointer is to const, so the proxy
  // cannot modify the object through it.
  void OnTerminateExecThread(const ObjetoSemForma* prSender);
  void ExecutaScriptImportacaoHugefile(zyn::JsonValue p0);
  void executaScriptInsertInto(const std::string& p0, const std::string& p1, const std::string& p2);
  std::string ExecutaAtualizacaoTabelasPeloPush(const std::string& p0);
  void UpdateTemporaryTable(const std::string& p0);
  JsonResult GetDAOSearch(const std::string& p0);
  JsonResult GetDadosCadastrais(const std::string& p0, const std::string& p1, zyn::JsonValue p2);
  // Needs the previous value (prValorAnt) as well as the new one, so a caller must know the
  // current value before calling. prListaClassficacoes is the only JSON argument and comes last.
  std::string Executa_UpdateContaLine(int32_t prPlano, int32_t prChave, const std::string& prCampo,
                                      int32_t prValorNovo, int32_t prValorAnt, int32_t prDeb, int32_t prCred,
                                      int32_t prHist, const std::string& prClassiNatPrazo,
                                      zyn::JsonValue prListaClassficacoes);
  std::string Executa_UpdateContaLineVariosCampos(zyn::JsonValue p0);
  std::string AfterExecuta_UpdateContaLineVariosCampos(zyn::JsonValue prParametros, ListaDeTextos prListaSQL);
  std::string ImportacaoConcorrentes();
  int32_t GetID_Terminal();
  void pVincularProduto(int32_t p0, int32_t p1);
  void pVincularFatorConversao(int32_t p0, int32_t p1);
  void pVincularParticipante(int32_t p0, int32_t p1);
  void SetInconsistenciaNCM(int32_t p0);
  void SetInconsistenciaCadPro_Part(int32_t p0);
  void SetCommitCadPro_Part(int32_t p0);
  JsonResult GetListaFatConv();
  void SetImportacaoSistemasOrvel();
  void SetDropTablesImport(const std::string& p0);
  // Of the three ListaDeTextos parameters, only prCacheEntrada is a non-const reference, so this
  // is the only one the call can write back into the caller's object. prCacheEmp and prCacheTemp
  // are passed by value.
  JsonResult AtualizarDadosDao(zyn::JsonValue prValue, bool prTudoSaida, int32_t prSessao,
                               int32_t prSessaoTer, int32_t prCodEmp, int32_t prOrigem, bool prVer_ent_sai,
                               ListaDeTextos prCacheEmp, ListaDeTextos prCacheTemp,
                               ListaDeTextos& prCacheEntrada);
  JsonResult AtualizarDadosFatorConversaoDao(zyn::JsonValue p0, int32_t p1, int32_t p2, int32_t p3);
  JsonResult GetRegistrosInconsistentesProduto(zyn::JsonValue p0);
  JsonResult GetVinculaProdutosImportacao(zyn::JsonValue p0, bool p1);
  JsonResult GetVinculaFatorConversaoLancamentoProdutosImportacao(zyn::JsonValue p0);
  std::string GetVinculaProdImpString(zyn::JsonValue p0);
  std::string GetSiglaUfTerImp(int32_t p0);
  JsonResult GetVinculaParticipantesImportacao(zyn::JsonValue p0);
  JsonResult GetParticipanteTmp(int32_t p0);
  JsonResult GetParticipanteIsValido(int32_t p0, int32_t p1, const std::string& p2);
  bool GetParticipanteIsInconsistente(int32_t p0, int32_t p1);
  int32_t GetSessaoLancHugeFile();
  JsonResult getExisteProPart(zyn::JsonValue p0);
  std::string getJSonCNPJParticipantes(int32_t p0);
  void setCompetenciaImportacaoProdutos(int32_t p0, const std::string& p1);
  // Remove and Verify below take the same first four parameter types as this Add (two ints, a
  // LocalDateTime, an int). Add takes one more int. Verify returns an int32_t, not a bool.
  void AddBloqueio_CentralConciliacoes(int32_t p0, int32_t p1, LocalDateTime p2, int32_t p3, int32_t p4);
  void RemoveBloqueio_CentralConciliacoes(int32_t p0, int32_t p1, LocalDateTime p2, int32_t p3);
  int32_t VerifyBloqueio_CentralConciliacoes(int32_t p0, int32_t p1, LocalDateTime p2, int32_t p3);
  // In this group Add and Verify return bool and Remove returns nothing. All three take the same
  // three int32_t parameters.
  bool AddBloqueioInicioContabilizacao(int32_t p0, int32_t p1, int32_t p2);
  bool VerifyBloqueioInicioContabilizacao(int32_t p0, int32_t p1, int32_t p2);
  void RemoveBloqueioInicioContabilizacao(int32_t p0, int32_t p1, int32_t p2);
  // Unlike its Contabilizacao counterparts, this Add takes a string third parameter and returns a
  // string. The matching Remove takes three ints, so the two do not share a parameter list.
  std::string AddBloqueioInicioApuracao(int32_t p0, int32_t p1, const std::string& p2, int32_t p3);
  void RemoveBloqueioInicioApuracao(int32_t p0, int32_t p1, int32_t p2);
  std::string GetListaCertificadosServidor();
  JsonResult GetListaCertificadosServidor_JSON(bool p0);
  JsonResult CheckCertificado(const std::string& p0, const std::string& p1);
  std::string GetInfoCertificadoPorNome(const std::string& p0);
  std::string GetInfoPrimeiroCertificadoPorNome(const std::string& p0);
  LocalDateTime GetDataValidadeCertificado(int32_t p0, int32_t p1);
  std::string AssinarPDF(const std::string& p0, const std::string& p1, const std::string& p2);
  void RemoverCertificadoContaServico(const std::string& p0);
  // prMensagemErro is a non-const reference, so the call can fill it in alongside the bool result.
  bool ValidarSenhaCertificado(const std::string& prSerialCertificado, const std::string& prSenhaCertificado,
                               std::string& prMensagemErro);
  bool controlaMutexMigracaoServidor(bool p0);
  bool getEstaEmMigracaoAgora();
  JsonResult GetZoririzEvudeRezazers();
  void IniciarZoririzEvudeRezazer(int32_t p0, zyn::JsonValue p1);
  int32_t GetTotalNivrasConectadosEFecha();
  int32_t GetTotalNivrasConectados();
  int32_t GetTotalNivraEXEConectados();
  int32_t GetTotalUsersConectados();
  int32_t getConexoesAtivas();
  int32_t getQuantidadeConexoesAtivasBancoServidor();
  LocalDateTime getTempoDesdeUltimaConexao(bool p0);
  void setUsuarioLoginNivra(const std::string& p0, bool p1);
  std::string GetCaminhoBancoDados();
  std::string GetCaminhoModulos();
  std::string GetTUPDATEbdSituacao();
  LocalDateTime GetTUPDATEbdSituacaoDesde();
  int32_t GetNaoEntraNivraHDSemEspacoMB();
  int32_t getTamanhoBanco();
  int32_t getEspacoHD();
  JsonResult checkNecessitaEspacoLivreTempFB();
  std::string getVersaoFirebird();
  std::string getConfigFirebirdConf(const std::string& p0);
  int32_t GetVersaoBancoNivra();
  int32_t EhDiretorioAcessivelNoServidor(const std::string& p0);
  std::string EhDiretorioAcessivelNoServidorMsg(const std::string& p0);
  bool getPossuiGBPluginInstalado_Servidor();
  bool getPossuiDEPAtiva_Servidor();
  bool getGerenciadorZYNRodando();
  bool UpdateZYN_exe_Rodando();
  void UpdateZYN_Atualizar();
  bool getUpdateZYN_Atualizar();
  bool getUpdateZYN_Atualizar_ComOpcoes(const std::string& p0);
  void ReiniciarTabelasTemporarias(bool p0);
  void RefazTabelaTExportacao_Sped();
  void AtualizaPesquisaTela();
  std::string CreateExternalFile(const std::string& p0);
  JsonResult listaArquivosEnvioZYNDisponiveis();
  void enviaArquivoBancoZYN(const std::string& p0);
  std::string habilitaEnvioDadosRecursosZYN();
  bool getEmpresaPossuiMovimento(int32_t p0);
  JsonResult getDadosSistemaServidor();
  void setContaProcesso(int32_t p0, int32_t p1);
  void notificarReinicio();
  bool getPossuiPushInstalado();
  std::string getPushMessage();
  bool getPushRodando();
  void IniciarProcessoPush(int32_t p0, zyn::JsonValue p1);
  std::string GetPersonalizacao();
  int32_t GetTipoPersonalizacao();
  int32_t GetBrasaoPersonalizacao();
  bool IsVezuVeriv();
  // Wallpaper and WallpaperStream have the same parameter and result types, so calling one in
  // place of the other is not caught at build time.
  JsonResult Wallpaper(int32_t p0, int32_t p1, bool p2);
  JsonResult WallpaperStream(int32_t p0, int32_t p1, bool p2);
  int32_t WallpaperPos(int32_t p0, int32_t p1);
  LocalDateTime WallpaperUpdate();
  std::string WallpaperHash(int32_t p0, int32_t p1);
  std::string SeloHash(int32_t p0, int32_t p1);
  JsonResult SplashScreen();
  JsonResult SplashScreenSelo();
  // Four of the five parameters are strings, with the LocalDateTime in the middle, so only the
  // string positions can be confused silently.
  void UploadAviso(const std::string& p0, const std::string& p1, LocalDateTime p2, const std::string& p3,
                   const std::string& p4);
  JsonResult DownloadAvisoDir();
  JsonResult ListAvisos(const std::string& p0, LocalDateTime p1, const std::string& p2,
                        const std::string& p3);
  void UploadFAQ(const std::string& p0, const std::string& p1, const std::string& p2);
  void UpdateFAQ(const std::string& p0);
  void UploadTVJSon(const std::string& p0);
  void RestartBridgeZYN(const std::string& p0);
  void DeleteFileBridgeZYN(const std::string& p0);
  void RefreshBridgeZYN();
  void rodaAgoraNoticias();
  void ExecuteEnvioDashBoard(int32_t p0);
  void ExecuteEnvioExclusaoDashBoard(int32_t p0, const std::string& p1);
  JsonResult GetImpostosEnviadosDashboard();
  JsonResult GetFaturamentosEnviadosDashboard(zyn::JsonValue p0);
  // Takes the same connection and mutex pointer pair that ExecuteCommandText takes as its last two
  // arguments, as does FinalizaTransacaoCommandText.
  void IniciaTransacaoCommandText(const ObjetoSemForma* prConnection, const ObjetoSemForma* prMutex);
  void FinalizaTransacaoCommandText(const ObjetoSemForma* prConnection, const ObjetoSemForma* prMutex);
  // prExecute and prLock are adjacent bools, so passing them in swapped order compiles.
  const ObjetoSemForma* ExecuteCommandText(const std::string& prSql, bool prExecute, bool prLock,
                                           const ObjetoSemForma* prConnection, const ObjetoSemForma* prMutex);
  // Returns the same const ObjetoSemForma pointer type that ExecuteNewConnectionCommandText
  // accepts as prSQLConnection, so the result can be passed there.
  const ObjetoSemForma* CreateNewConnectionQuery();
  const ObjetoSemForma* ExecuteNewConnectionCommandText(const ObjetoSemForma* prSQLConnection,
                                                        const std::string& prSQL, bool prExecute);
  // ApagarExternalFile takes only an int32_t, the same type as prIDImportacao here, so both are
  // addressed by that integer.
  bool GerarExternalFile(int32_t prIDImportacao, ListaDeTextos prArquivo);
  void ApagarExternalFile(int32_t p0);
  int32_t getPIDServidorZYN();
  // This and GetCodigoPersonalizacaoInt take no arguments and differ only in returning a string or
  // an int32_t.
  std::string GetCodigoPersonalizacao();
  int32_t GetCodigoPersonalizacaoInt();
};

}  // namespace zyn::proxies
