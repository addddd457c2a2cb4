/*
 * Declares TMetodosPushZYNServiceClient, a typed client built on TDSAdminClient that gives each
 * remote method of the push service a C++ signature. Parameter and result types (int32_t, int64_t,
 * bool, std::string, zyn::JsonValue, Money and JsonResult) mirror the values that travel. Most
 * parameters have positional names such as p0 and p1, so the argument order has to follow the
 * remote method exactly. Results come back as return values, except in ProcessoEcacTerminou, which
 * also hands four values back through references. metodosPushZYN and classInfo expose the method
 * list and the class metadata without needing an instance.
 */
#pragma once
// Written by scripts/gen-client-proxies from metodos_push_zyn.tabela:
// edit the table and run the script again.
//
// The client side of TMetodosPushZYNService, the push server's remote-method
// class: one method for each of its methods, with its name, parameters and
// result. CriaThreadImportOmieEmpresa sends 0 before its parameters;
// AlterarStatusIntegradoLancamentosCartaoCredito reads its answer as text
// and parses it (none when it is not one JSON value).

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

// The 105 methods of TMetodosPushZYNService as they travel, in the table's order.
const std::vector<MetodoRemoto>& metodosPushZYN();

// Inherits connection handling from TDSAdminClient and, through the using-declaration, every
// constructor it has, so it is created exactly like that base class; it declares no fields of its
// own.
class TMetodosPushZYNServiceClient : public TDSAdminClient {
 public:
  using TDSAdminClient::TDSAdminClient;
  // Static, so the metadata can be consulted before any client or connection exists.
  static const ProxyClassInfo& classInfo();

  int32_t getVendrix();
  int32_t PossuiSubSistema(const std::string& p0);
  bool PossuiAgendamento(int32_t p0);
  std::string GetLog();
  std::string GetLogBotChaves();
  // The only 64-bit result among the integer getters, so storing it in an int32_t would narrow it.
  int64_t GetMemUsadaMB();
  std::string GetDiretorioServicoPush();
  std::string GetVersaoPushZYN();
  std::string GetPersonalizacao();
  bool TemConexao();
  JsonResult GetStatus();
  void LogDataSnap(const std::string& p0);
  void pAtualizaParametros();
  JsonResult GetConteudoTabela(const std::string& p0);
  void AbreForm(int32_t p0);
  // Has the same shape as SetInconsistenciaProcessoIntegracaoSistema below, with one more integer,
  // prInconsistenciaOuErro, placed between the process and the message; the first three arguments
  // are all int32_t, so the compiler cannot catch them being swapped.
  void SetInconsistenciaProcessoIntegracaoSistemaNovo(int32_t prSistema, int32_t prProcesso,
                                                      int32_t prInconsistenciaOuErro,
                                                      const std::string& prMensagem);
  void SetInconsistenciaProcessoIntegracaoSistema(int32_t p0, int32_t p1, const std::string& p2);
  // Reader and writer pairs keyed by the same ACodigoProcesso: GetStatusProcesso with
  // AtualizarStatusProcesso for the integer status, and GetMensagemProcesso with
  // AtualizarMensagemProcesso for the text.
  int32_t GetStatusProcesso(int32_t ACodigoProcesso);
  std::string GetMensagemProcesso(int32_t ACodigoProcesso);
  void AtualizarStatusProcesso(int32_t ACodigoProcesso, int32_t ACodigoStatus);
  void AtualizarMensagemProcesso(int32_t ACodigoProcesso, const std::string& AObs);
  // Three int32_t arguments with positional names; any order compiles, so callers must follow the
  // remote method's order.
  void LiberarFuncao(int32_t p0, int32_t p1, int32_t p2);
  int32_t GetProcessosErroPush();
  // Seven positional arguments, with integers at p1 and p4 to p6 and strings at p2 and p3; swapped
  // integers or swapped strings still compile.
  JsonResult GetProcessosPush(bool p0, int32_t p1, const std::string& p2, const std::string& p3, int32_t p4,
                              int32_t p5, int32_t p6);
  JsonResult GetResumoProcessos(int32_t p0, const std::string& p1, const std::string& p2);
  bool CriaProcesso(int32_t p0, int32_t p1);
  // Takes the same two integers as CriaProcesso plus a JSON value; JsonValue is taken by value,
  // unlike the strings, which are const references, so the caller's value is copied or moved in.
  bool CriaProcessoComFiltros(int32_t p0, int32_t p1, zyn::JsonValue p2);
  // The two integers come before five strings, whereas CadastraContador below starts with a single
  // integer followed by seven strings.
  void CadastrarContadorFINAL(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                              const std::string& p4, const std::string& p5, const std::string& p6);
  bool CadastrarConfiguracaoAcessoContadorFINAL(int32_t p0, int32_t p1, int32_t p2, const std::string& p3,
                                                const std::string& p4, const std::string& p5);
  void CadastrarEmpresaFINAL(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                             const std::string& p4, const std::string& p5, const std::string& p6,
                             const std::string& p7, bool p8, const std::string& p9);
  // Takes the ten arguments of CadastrarEmpresaFINAL plus a trailing string p10; the boolean sits
  // at p8 in both, so arguments shared by the two calls line up position by position.
  void CadasEmpresaFinalPorModelo(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                                  const std::string& p4, const std::string& p5, const std::string& p6,
                                  const std::string& p7, bool p8, const std::string& p9,
                                  const std::string& p10);
  bool CadastrarConfiguracaoAcessoEmpresaFINAL(int32_t p0, int32_t p1, int32_t p2, int32_t p3,
                                               const std::string& p4, const std::string& p5,
                                               const std::string& p6);
  void SetCodWEBEmpresa(int32_t p0, int32_t p1, int32_t p2);
  void SetIM(int32_t p0, int32_t p1, const std::string& p2);
  void SetCodigoIBGEMunicipio(int32_t p0, int32_t p1, int32_t p2);
  void SetCertificadoDigital(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                             const std::string& p4);
  void SetDadosEscritorio(const std::string& p0, const std::string& p1, const std::string& p2);
  void VincularContador(int32_t p0, int32_t p1, int32_t p2, const std::string& p3);
  // Same layout as CadastrarEmpresaFINAL without its second integer, so the boolean moves from p8
  // to p7.
  void CadastraEmpresa(int32_t p0, const std::string& p1, const std::string& p2, const std::string& p3,
                       const std::string& p4, const std::string& p5, const std::string& p6, bool p7,
                       const std::string& p8);
  void CadastraContador(int32_t p0, const std::string& p1, const std::string& p2, const std::string& p3,
                        const std::string& p4, const std::string& p5, const std::string& p6,
                        const std::string& p7);
  bool EmpresaExisteNoPush(int32_t p0);
  // Returns plain text, while the inconsistency lists next to it return JsonResult.
  std::string ListaEmpresasIntegrar();
  JsonResult ListaEmpresasInconsistentes();
  JsonResult ListaEmpresasInconsistentesPorModelo(const std::string& p0);
  // The data travels as one JsonValue; the three SetNotas* methods below add the same four
  // trailing arguments to it, two integers and then two strings.
  void SetNFEImportada(zyn::JsonValue p0, int32_t p1);
  void SetNFEInconsistencia(zyn::JsonValue p0);
  void SetNFEEntradaCancelada(zyn::JsonValue p0);
  void SetNotasImportadas(zyn::JsonValue p0, int32_t p1, int32_t p2, const std::string& p3,
                          const std::string& p4);
  void SetNotasInconsistentes(zyn::JsonValue p0, int32_t p1, int32_t p2, const std::string& p3,
                              const std::string& p4);
  void SetNotasEntradasCancelada(zyn::JsonValue p0, int32_t p1, int32_t p2, const std::string& p3,
                                 const std::string& p4);
  void AdicionaChaveNFE(zyn::JsonValue p0);
  JsonResult RecebeChavesNFE(int32_t p0);
  JsonResult RecebeXML(int32_t p0);
  JsonResult RecebeXMLPorModelo(int32_t p0, const std::string& p1);
  // Extends RecebeXMLPorModelo with two more strings after the same first two arguments.
  JsonResult RecebeXMLPorModelo2(int32_t p0, const std::string& p1, const std::string& p2,
                                 const std::string& p3);
  // Returns plain text rather than JsonResult; the booleans p4 and p5 sit next to each other, so
  // swapping them compiles.
  std::string RecebeXMLProcessado(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                                  bool p4, bool p5, const std::string& p6, const std::string& p7,
                                  const std::string& p8);
  // Mixes strings, integers and a boolean across eight positions, with no names to tell them apart
  // at the call site.
  int32_t GetQuantidadeNotas(const std::string& p0, const std::string& p1, const std::string& p2, int32_t p3,
                             int32_t p4, bool p5, const std::string& p6, const std::string& p7);
  JsonResult GetNotasBase(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                          const std::string& p4, int32_t p5, int32_t p6, int32_t p7, int32_t p8,
                          const std::string& p9);
  int32_t GetNotasInconsistentesPush();
  // These five setters each take one string and return nothing, differing only by the remote
  // method they call; a mix-up compiles and reaches the wrong method.
  void AtualizaNotasRemoto(const std::string& p0);
  void AtualizaXMLsRemoto(const std::string& p0);
  void AtualizaIntegradosRemoto(const std::string& p0);
  void AtualizaCanceladosRemoto(const std::string& p0);
  void AtualizaInconsistenciasRemoto(const std::string& p0);
  std::string RealizaProcessoDownload(int32_t p0, int32_t p1, int32_t p2, const std::string& p3,
                                      const std::string& p4, const std::string& p5);
  std::string GetListaCertificados(int32_t p0);
  // Shares its seven parameters, in the same order, with AtualizaBaixasECAC below; the value
  // bounds use Money rather than a floating type.
  JsonResult GetBaixasECAC(const std::string& prEmpresa, const std::string& prCodRec,
                           const std::string& prDataIni, const std::string& prDataFim, Money prValMin,
                           Money prValMax, int32_t prDocArr);
  bool AtualizaBaixasECAC(const std::string& prEmpresa, const std::string& prCodRec,
                          const std::string& prDataIni, const std::string& prDataFim, Money prValMin,
                          Money prValMax, int32_t prDocArr);
  // The four non-const references let the method hand back a status, message, category and
  // fatal-error flag besides its boolean, so callers must pass variables, not temporaries.
  bool ProcessoEcacTerminou(int32_t& prStatus, std::string& prMsg, std::string& prCategoria,
                            bool& prErroFatal);
  void AtualizarStatusBaixas(zyn::JsonValue p0);
  // Returns a Money amount while taking two JSON values by value.
  Money CriaThreadEnvioDAS(int32_t prCodigoProcesso, zyn::JsonValue prReceitaFilial,
                           zyn::JsonValue prDadosFolha);
  void SetStatusGuia(int32_t p0, int32_t p1, const std::string& p2);
  JsonResult GetExtratosEmpresa(int32_t p0);
  JsonResult GetExtratosEmpresaTipo(int32_t p0, int32_t p1);
  JsonResult GetLancamentosExtratosEmpresa(int32_t p0, int32_t p1);
  void AlterarStatusIntegradoLancamentosSBS(zyn::JsonValue p0);
  JsonResult AlterarStatusIntegradoLancamentosCartaoCredito(zyn::JsonValue prExtratoIntegrado);
  void AlterarStatusRetornoLancamentosSBS(zyn::JsonValue p0);
  JsonResult GetParticipantes(const std::string& p0);
  bool DeletarParticipante(const std::string& p0);
  JsonResult GetParticipantesNaoIntegrados();
  void AtualizarStatusParticipantes(int32_t p0, zyn::JsonValue p1);
  int32_t GetQuantidadeParticipantes();
  int32_t GetParticipantesInconsistentes();
  void CriaThreadImportOmieEmpresa(int32_t prEmpresa, const std::string& prCNPJ, const std::string& prIE,
                                   const std::string& prAcesso, const std::string& prSenha,
                                   const std::string& prDataInicio, const std::string& prDataFim);
  std::string GetImportacaoOmie();
  void SetConfiguracaoEmpresaOMIE(int32_t p0, bool p1);
  void SetConfiguracaoEmpresaGravittem(int32_t p0, bool p1, const std::string& p2, const std::string& p3,
                                       const std::string& p4);
  void SetSenhaJettax(int32_t p0, const std::string& p1);
  std::string RecebeFuncionarioParaQualificar(int32_t p0, const std::string& p1);
  std::string ObtemQualificacaoFuncionario(int32_t p0, int32_t p1, bool p2);
  void CadastraEmpresaOrvel(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                            const std::string& p4, const std::string& p5, const std::string& p6,
                            const std::string& p7, bool p8, const std::string& p9);
  // Matches CadastraEmpresaOrvel up to the boolean p8, then takes an integer p9 before the final
  // string, where the older form takes a string p9.
  void CadastraEmpresaOrvel2(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                             const std::string& p4, const std::string& p5, const std::string& p6,
                             const std::string& p7, bool p8, int32_t p9, const std::string& p10);
  // The Orvel form takes three arguments more than EmpresaExisteNoPush, which takes only p0.
  bool EmpresaExisteNoPushOrvel(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3);
  JsonResult ListaEmpresasInconsistentesOrvel(int32_t p0);
  std::string ListaEmpresasIntegrarOrvel(int32_t p0);
  bool CriaProcessoOrvel(int32_t p0, int32_t p1, int32_t p2, const std::string& p3, const std::string& p4);
  void AdicionaChaveNFEOrvel(int32_t p0, zyn::JsonValue p1);
  JsonResult RecebeXMLOrvel(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3, bool p4);
  // Each step in this chain of Orvel methods keeps the earlier arguments and appends strings:
  // PorModelo adds p5, and PorModelo2 adds p6 and p7.
  JsonResult RecebeXMLOrvelPorModelo(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                                     bool p4, const std::string& p5);
  JsonResult RecebeXMLOrvelPorModelo2(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                                      bool p4, const std::string& p5, const std::string& p6,
                                      const std::string& p7);
  // Unlike its neighbours, it returns bool and has a string at p4 where they have a boolean.
  bool RecebeXMLOrvelPorModelo_Diretorio(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                                         const std::string& p4, const std::string& p5, const std::string& p6,
                                         const std::string& p7);
  JsonResult RecebeXMLOrvelPorModeloInconsistentes(int32_t p0, int32_t p1, const std::string& p2,
                                                   const std::string& p3, bool p4, const std::string& p5,
                                                   const std::string& p6, const std::string& p7);
  // Returns plain text, whereas RecebeChavesNFE above returns JsonResult.
  std::string RecebeChavesNFEOrvel(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3);
  std::string RecebeChavesAcessoOrvel(int32_t p0, int32_t p1, const std::string& p2, const std::string& p3,
                                      const std::string& p4);
};

}  // namespace zyn::proxies
