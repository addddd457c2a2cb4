// Written by scripts/gen-client-proxies from metodos_push_zyn.tabela:
// edit the table and run the script again.

#include "client_proxies/metodos_push_zyn_client.h"

namespace zyn::proxies {

// Returns the call signature of each push-service method: its name, its parameters as name and
// wire type, and its result type. A std::nullopt result marks a call that reads nothing back after
// it runs. The entries follow the same order as the method bodies below. Each parameter list's
// positions are the slot indexes the body writes. For example, GetStatusProcesso lists one Integer
// input, so its body fills slot 0 and reads the Integer result from slot 1, one past the last
// input.
const std::vector<MetodoRemoto>& metodosPushZYN() {
  using rpc::Direction;
  using rpc::ValueType;
  // A function-local static is built on the first call only, and C++ runs that initialisation once
  // even if several threads make that first call together. Every later call returns a reference to
  // the same vector, which lives until the program exits. Parameter names such as p0 or prEmpresa
  // are carried as they stand. ProcessoEcacTerminou is the one entry whose parameters are marked
  // Direction::Out. Its four values are read back after the call instead of being written before
  // it.
  static const std::vector<MetodoRemoto> metodos = {
      {"getVendrix", {}, ValueType::Integer},
      {"PossuiSubSistema", {{"p0", ValueType::String}}, ValueType::Integer},
      {"PossuiAgendamento", {{"p0", ValueType::Integer}}, ValueType::Boolean},
      {"GetLog", {}, ValueType::String},
      {"GetLogBotChaves", {}, ValueType::String},
      {"GetMemUsadaMB", {}, ValueType::Int64},
      {"GetDiretorioServicoPush", {}, ValueType::String},
      {"GetVersaoPushZYN", {}, ValueType::String},
      {"GetPersonalizacao", {}, ValueType::String},
      {"TemConexao", {}, ValueType::Boolean},
      {"GetStatus", {}, ValueType::JsonObject},
      {"LogDataSnap", {{"p0", ValueType::String}}, std::nullopt},
      {"pAtualizaParametros", {}, std::nullopt},
      {"GetConteudoTabela", {{"p0", ValueType::String}}, ValueType::JsonArray},
      {"AbreForm", {{"p0", ValueType::Integer}}, std::nullopt},
      {"SetInconsistenciaProcessoIntegracaoSistemaNovo",
       {{"prSistema", ValueType::Integer},
        {"prProcesso", ValueType::Integer},
        {"prInconsistenciaOuErro", ValueType::Integer},
        {"prMensagem", ValueType::String}},
       std::nullopt},
      {"SetInconsistenciaProcessoIntegracaoSistema",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::String}},
       std::nullopt},
      {"GetStatusProcesso", {{"ACodigoProcesso", ValueType::Integer}}, ValueType::Integer},
      {"GetMensagemProcesso", {{"ACodigoProcesso", ValueType::Integer}}, ValueType::String},
      {"AtualizarStatusProcesso",
       {{"ACodigoProcesso", ValueType::Integer}, {"ACodigoStatus", ValueType::Integer}},
       std::nullopt},
      {"AtualizarMensagemProcesso",
       {{"ACodigoProcesso", ValueType::Integer}, {"AObs", ValueType::String}},
       std::nullopt},
      {"LiberarFuncao",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       std::nullopt},
      {"GetProcessosErroPush", {}, ValueType::Integer},
      {"GetProcessosPush",
       {{"p0", ValueType::Boolean},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::Integer},
        {"p5", ValueType::Integer},
        {"p6", ValueType::Integer}},
       ValueType::JsonArray},
      {"GetResumoProcessos",
       {{"p0", ValueType::Integer}, {"p1", ValueType::String}, {"p2", ValueType::String}},
       ValueType::JsonObject},
      {"CriaProcesso", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Boolean},
      {"CriaProcessoComFiltros",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::JsonArray}},
       ValueType::Boolean},
      {"CadastrarContadorFINAL",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String}},
       std::nullopt},
      {"CadastrarConfiguracaoAcessoContadorFINAL",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String}},
       ValueType::Boolean},
      {"CadastrarEmpresaFINAL",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String},
        {"p8", ValueType::Boolean},
        {"p9", ValueType::String}},
       std::nullopt},
      {"CadasEmpresaFinalPorModelo",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String},
        {"p8", ValueType::Boolean},
        {"p9", ValueType::String},
        {"p10", ValueType::String}},
       std::nullopt},
      {"CadastrarConfiguracaoAcessoEmpresaFINAL",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::Integer},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String}},
       ValueType::Boolean},
      {"SetCodWEBEmpresa",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       std::nullopt},
      {"SetIM",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::String}},
       std::nullopt},
      {"SetCodigoIBGEMunicipio",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       std::nullopt},
      {"SetCertificadoDigital",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       std::nullopt},
      {"SetDadosEscritorio",
       {{"p0", ValueType::String}, {"p1", ValueType::String}, {"p2", ValueType::String}},
       std::nullopt},
      {"VincularContador",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::String}},
       std::nullopt},
      {"CadastraEmpresa",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::String},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::Boolean},
        {"p8", ValueType::String}},
       std::nullopt},
      {"CadastraContador",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::String},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String}},
       std::nullopt},
      {"EmpresaExisteNoPush", {{"p0", ValueType::Integer}}, ValueType::Boolean},
      {"ListaEmpresasIntegrar", {}, ValueType::String},
      {"ListaEmpresasInconsistentes", {}, ValueType::JsonArray},
      {"ListaEmpresasInconsistentesPorModelo", {{"p0", ValueType::String}}, ValueType::JsonArray},
      {"SetNFEImportada", {{"p0", ValueType::JsonArray}, {"p1", ValueType::Integer}}, std::nullopt},
      {"SetNFEInconsistencia", {{"p0", ValueType::JsonArray}}, std::nullopt},
      {"SetNFEEntradaCancelada", {{"p0", ValueType::JsonArray}}, std::nullopt},
      {"SetNotasImportadas",
       {{"p0", ValueType::JsonArray},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       std::nullopt},
      {"SetNotasInconsistentes",
       {{"p0", ValueType::JsonArray},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       std::nullopt},
      {"SetNotasEntradasCancelada",
       {{"p0", ValueType::JsonArray},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       std::nullopt},
      {"AdicionaChaveNFE", {{"p0", ValueType::JsonArray}}, std::nullopt},
      {"RecebeChavesNFE", {{"p0", ValueType::Integer}}, ValueType::JsonArray},
      {"RecebeXML", {{"p0", ValueType::Integer}}, ValueType::JsonArray},
      {"RecebeXMLPorModelo", {{"p0", ValueType::Integer}, {"p1", ValueType::String}}, ValueType::JsonArray},
      {"RecebeXMLPorModelo2",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::String},
        {"p2", ValueType::String},
        {"p3", ValueType::String}},
       ValueType::JsonArray},
      {"RecebeXMLProcessado",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::Boolean},
        {"p5", ValueType::Boolean},
        {"p6", ValueType::String},
        {"p7", ValueType::String},
        {"p8", ValueType::String}},
       ValueType::String},
      {"GetQuantidadeNotas",
       {{"p0", ValueType::String},
        {"p1", ValueType::String},
        {"p2", ValueType::String},
        {"p3", ValueType::Integer},
        {"p4", ValueType::Integer},
        {"p5", ValueType::Boolean},
        {"p6", ValueType::String},
        {"p7", ValueType::String}},
       ValueType::Integer},
      {"GetNotasBase",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::Integer},
        {"p6", ValueType::Integer},
        {"p7", ValueType::Integer},
        {"p8", ValueType::Integer},
        {"p9", ValueType::String}},
       ValueType::JsonObject},
      {"GetNotasInconsistentesPush", {}, ValueType::Integer},
      {"AtualizaNotasRemoto", {{"p0", ValueType::String}}, std::nullopt},
      {"AtualizaXMLsRemoto", {{"p0", ValueType::String}}, std::nullopt},
      {"AtualizaIntegradosRemoto", {{"p0", ValueType::String}}, std::nullopt},
      {"AtualizaCanceladosRemoto", {{"p0", ValueType::String}}, std::nullopt},
      {"AtualizaInconsistenciasRemoto", {{"p0", ValueType::String}}, std::nullopt},
      {"RealizaProcessoDownload",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String}},
       ValueType::String},
      {"GetListaCertificados", {{"p0", ValueType::Integer}}, ValueType::String},
      {"GetBaixasECAC",
       {{"prEmpresa", ValueType::String},
        {"prCodRec", ValueType::String},
        {"prDataIni", ValueType::String},
        {"prDataFim", ValueType::String},
        {"prValMin", ValueType::Currency},
        {"prValMax", ValueType::Currency},
        {"prDocArr", ValueType::Integer}},
       ValueType::JsonArray},
      {"AtualizaBaixasECAC",
       {{"prEmpresa", ValueType::String},
        {"prCodRec", ValueType::String},
        {"prDataIni", ValueType::String},
        {"prDataFim", ValueType::String},
        {"prValMin", ValueType::Currency},
        {"prValMax", ValueType::Currency},
        {"prDocArr", ValueType::Integer}},
       ValueType::Boolean},
      {"ProcessoEcacTerminou",
       {{"prStatus", ValueType::Integer, Direction::Out},
        {"prMsg", ValueType::String, Direction::Out},
        {"prCategoria", ValueType::String, Direction::Out},
        {"prErroFatal", ValueType::Boolean, Direction::Out}},
       ValueType::Boolean},
      {"AtualizarStatusBaixas", {{"p0", ValueType::JsonArray}}, std::nullopt},
      {"CriaThreadEnvioDAS",
       {{"prCodigoProcesso", ValueType::Integer},
        {"prReceitaFilial", ValueType::JsonArray},
        {"prDadosFolha", ValueType::JsonObject}},
       ValueType::Currency},
      {"SetStatusGuia",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::String}},
       std::nullopt},
      {"GetExtratosEmpresa", {{"p0", ValueType::Integer}}, ValueType::JsonObject},
      {"GetExtratosEmpresaTipo",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::JsonObject},
      {"GetLancamentosExtratosEmpresa",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::JsonObject},
      {"AlterarStatusIntegradoLancamentosSBS", {{"p0", ValueType::JsonArray}}, std::nullopt},
      {"AlterarStatusIntegradoLancamentosCartaoCredito",
       {{"prExtratoIntegrado", ValueType::JsonArray}},
       ValueType::JsonObject},
      {"AlterarStatusRetornoLancamentosSBS", {{"p0", ValueType::JsonArray}}, std::nullopt},
      {"GetParticipantes", {{"p0", ValueType::String}}, ValueType::JsonObject},
      {"DeletarParticipante", {{"p0", ValueType::String}}, ValueType::Boolean},
      {"GetParticipantesNaoIntegrados", {}, ValueType::JsonObject},
      {"AtualizarStatusParticipantes",
       {{"p0", ValueType::Integer}, {"p1", ValueType::JsonArray}},
       std::nullopt},
      {"GetQuantidadeParticipantes", {}, ValueType::Integer},
      {"GetParticipantesInconsistentes", {}, ValueType::Integer},
      {"CriaThreadImportOmieEmpresa",
       {{"p0", ValueType::Integer},
        {"prEmpresa", ValueType::Integer},
        {"prCNPJ", ValueType::String},
        {"prIE", ValueType::String},
        {"prAcesso", ValueType::String},
        {"prSenha", ValueType::String},
        {"prDataInicio", ValueType::String},
        {"prDataFim", ValueType::String}},
       std::nullopt},
      {"GetImportacaoOmie", {}, ValueType::String},
      {"SetConfiguracaoEmpresaOMIE", {{"p0", ValueType::Integer}, {"p1", ValueType::Boolean}}, std::nullopt},
      {"SetConfiguracaoEmpresaGravittem",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Boolean},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       std::nullopt},
      {"SetSenhaJettax", {{"p0", ValueType::Integer}, {"p1", ValueType::String}}, std::nullopt},
      {"RecebeFuncionarioParaQualificar",
       {{"p0", ValueType::Integer}, {"p1", ValueType::String}},
       ValueType::String},
      {"ObtemQualificacaoFuncionario",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Boolean}},
       ValueType::String},
      {"CadastraEmpresaOrvel",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String},
        {"p8", ValueType::Boolean},
        {"p9", ValueType::String}},
       std::nullopt},
      {"CadastraEmpresaOrvel2",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String},
        {"p8", ValueType::Boolean},
        {"p9", ValueType::Integer},
        {"p10", ValueType::String}},
       std::nullopt},
      {"EmpresaExisteNoPushOrvel",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String}},
       ValueType::Boolean},
      {"ListaEmpresasInconsistentesOrvel", {{"p0", ValueType::Integer}}, ValueType::JsonArray},
      {"ListaEmpresasIntegrarOrvel", {{"p0", ValueType::Integer}}, ValueType::String},
      {"CriaProcessoOrvel",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       ValueType::Boolean},
      {"AdicionaChaveNFEOrvel", {{"p0", ValueType::Integer}, {"p1", ValueType::JsonArray}}, std::nullopt},
      {"RecebeXMLOrvel",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::Boolean}},
       ValueType::JsonArray},
      {"RecebeXMLOrvelPorModelo",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::Boolean},
        {"p5", ValueType::String}},
       ValueType::JsonArray},
      {"RecebeXMLOrvelPorModelo2",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::Boolean},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String}},
       ValueType::JsonArray},
      {"RecebeXMLOrvelPorModelo_Diretorio",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String}},
       ValueType::Boolean},
      {"RecebeXMLOrvelPorModeloInconsistentes",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::Boolean},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String}},
       ValueType::JsonArray},
      {"RecebeChavesNFEOrvel",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String}},
       ValueType::String},
      {"RecebeChavesAcessoOrvel",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       ValueType::String},
  };
  // The caller gets the static table itself, not a fresh copy per call. An entry changed here
  // needs the matching change in classInfo and in the slot order of its method body for the three
  // to keep describing the same call.
  return metodos;
}

// Describes this proxy class to the proxy layer: its client class name and, for each method, the
// parameter type names and the result type name. These are spelled as the server side spells them
// (string, Integer, Int64, Boolean, Currency, TJSONArray, TJSONObject), and std::nullopt again
// means no result. Unlike metodosPushZYN, it carries neither parameter names nor directions. The
// four output values of ProcessoEcacTerminou therefore appear here only as types.
const ProxyClassInfo& TMetodosPushZYNServiceClient::classInfo() {
  // Uses the same once-only static initialisation as the method table. The first field is the
  // client class name, while the command strings in the bodies name the server class without the
  // Client suffix.
  static const ProxyClassInfo info{
      "TMetodosPushZYNServiceClient",
      {
          {"getVendrix", {}, "Integer"},
          {"PossuiSubSistema", {"string"}, "Integer"},
          {"PossuiAgendamento", {"Integer"}, "Boolean"},
          {"GetLog", {}, "string"},
          {"GetLogBotChaves", {}, "string"},
          {"GetMemUsadaMB", {}, "Int64"},
          {"GetDiretorioServicoPush", {}, "string"},
          {"GetVersaoPushZYN", {}, "string"},
          {"GetPersonalizacao", {}, "string"},
          {"TemConexao", {}, "Boolean"},
          {"GetStatus", {}, "TJSONObject"},
          {"LogDataSnap", {"string"}, std::nullopt},
          {"pAtualizaParametros", {}, std::nullopt},
          {"GetConteudoTabela", {"string"}, "TJSONArray"},
          {"AbreForm", {"Integer"}, std::nullopt},
          {"SetInconsistenciaProcessoIntegracaoSistemaNovo",
           {"Integer", "Integer", "Integer", "string"},
           std::nullopt},
          {"SetInconsistenciaProcessoIntegracaoSistema", {"Integer", "Integer", "string"}, std::nullopt},
          {"GetStatusProcesso", {"Integer"}, "Integer"},
          {"GetMensagemProcesso", {"Integer"}, "string"},
          {"AtualizarStatusProcesso", {"Integer", "Integer"}, std::nullopt},
          {"AtualizarMensagemProcesso", {"Integer", "string"}, std::nullopt},
          {"LiberarFuncao", {"Integer", "Integer", "Integer"}, std::nullopt},
          {"GetProcessosErroPush", {}, "Integer"},
          {"GetProcessosPush",
           {"Boolean", "Integer", "string", "string", "Integer", "Integer", "Integer"},
           "TJSONArray"},
          {"GetResumoProcessos", {"Integer", "string", "string"}, "TJSONObject"},
          {"CriaProcesso", {"Integer", "Integer"}, "Boolean"},
          {"CriaProcessoComFiltros", {"Integer", "Integer", "TJSONArray"}, "Boolean"},
          {"CadastrarContadorFINAL",
           {"Integer", "Integer", "string", "string", "string", "string", "string"},
           std::nullopt},
          {"CadastrarConfiguracaoAcessoContadorFINAL",
           {"Integer", "Integer", "Integer", "string", "string", "string"},
           "Boolean"},
          {"CadastrarEmpresaFINAL",
           {"Integer", "Integer", "string", "string", "string", "string", "string", "string", "Boolean",
            "string"},
           std::nullopt},
          {"CadasEmpresaFinalPorModelo",
           {"Integer", "Integer", "string", "string", "string", "string", "string", "string", "Boolean",
            "string", "string"},
           std::nullopt},
          {"CadastrarConfiguracaoAcessoEmpresaFINAL",
           {"Integer", "Integer", "Integer", "Integer", "string", "string", "string"},
           "Boolean"},
          {"SetCodWEBEmpresa", {"Integer", "Integer", "Integer"}, std::nullopt},
          {"SetIM", {"Integer", "Integer", "string"}, std::nullopt},
          {"SetCodigoIBGEMunicipio", {"Integer", "Integer", "Integer"}, std::nullopt},
          {"SetCertificadoDigital", {"Integer", "Integer", "string", "string", "string"}, std::nullopt},
          {"SetDadosEscritorio", {"string", "string", "string"}, std::nullopt},
          {"VincularContador", {"Integer", "Integer", "Integer", "string"}, std::nullopt},
          {"CadastraEmpresa",
           {"Integer", "string", "string", "string", "string", "string", "string", "Boolean", "string"},
           std::nullopt},
          {"CadastraContador",
           {"Integer", "string", "string", "string", "string", "string", "string", "string"},
           std::nullopt},
          {"EmpresaExisteNoPush", {"Integer"}, "Boolean"},
          {"ListaEmpresasIntegrar", {}, "string"},
          {"ListaEmpresasInconsistentes", {}, "TJSONArray"},
          {"ListaEmpresasInconsistentesPorModelo", {"string"}, "TJSONArray"},
          {"SetNFEImportada", {"TJSONArray", "Integer"}, std::nullopt},
          {"SetNFEInconsistencia", {"TJSONArray"}, std::nullopt},
          {"SetNFEEntradaCancelada", {"TJSONArray"}, std::nullopt},
          {"SetNotasImportadas", {"TJSONArray", "Integer", "Integer", "string", "string"}, std::nullopt},
          {"SetNotasInconsistentes", {"TJSONArray", "Integer", "Integer", "string", "string"}, std::nullopt},
          {"SetNotasEntradasCancelada",
           {"TJSONArray", "Integer", "Integer", "string", "string"},
           std::nullopt},
          {"AdicionaChaveNFE", {"TJSONArray"}, std::nullopt},
          {"RecebeChavesNFE", {"Integer"}, "TJSONArray"},
          {"RecebeXML", {"Integer"}, "TJSONArray"},
          {"RecebeXMLPorModelo", {"Integer", "string"}, "TJSONArray"},
          {"RecebeXMLPorModelo2", {"Integer", "string", "string", "string"}, "TJSONArray"},
          {"RecebeXMLProcessado",
           {"Integer", "Integer", "string", "string", "Boolean", "Boolean", "string", "string", "string"},
           "string"},
          {"GetQuantidadeNotas",
           {"string", "string", "string", "Integer", "Integer", "Boolean", "string", "string"},
           "Integer"},
          {"GetNotasBase",
           {"Integer", "Integer", "string", "string", "string", "Integer", "Integer", "Integer", "Integer",
            "string"},
           "TJSONObject"},
          {"GetNotasInconsistentesPush", {}, "Integer"},
          {"AtualizaNotasRemoto", {"string"}, std::nullopt},
          {"AtualizaXMLsRemoto", {"string"}, std::nullopt},
          {"AtualizaIntegradosRemoto", {"string"}, std::nullopt},
          {"AtualizaCanceladosRemoto", {"string"}, std::nullopt},
          {"AtualizaInconsistenciasRemoto", {"string"}, std::nullopt},
          {"RealizaProcessoDownload",
           {"Integer", "Integer", "Integer", "string", "string", "string"},
           "string"},
          {"GetListaCertificados", {"Integer"}, "string"},
          {"GetBaixasECAC",
           {"string", "string", "string", "string", "Currency", "Currency", "Integer"},
           "TJSONArray"},
          {"AtualizaBaixasECAC",
           {"string", "string", "string", "string", "Currency", "Currency", "Integer"},
           "Boolean"},
          {"ProcessoEcacTerminou", {"Integer", "string", "string", "Boolean"}, "Boolean"},
          {"AtualizarStatusBaixas", {"TJSONArray"}, std::nullopt},
          {"CriaThreadEnvioDAS", {"Integer", "TJSONArray", "TJSONObject"}, "Currency"},
          {"SetStatusGuia", {"Integer", "Integer", "string"}, std::nullopt},
          {"GetExtratosEmpresa", {"Integer"}, "TJSONObject"},
          {"GetExtratosEmpresaTipo", {"Integer", "Integer"}, "TJSONObject"},
          {"GetLancamentosExtratosEmpresa", {"Integer", "Integer"}, "TJSONObject"},
          {"AlterarStatusIntegradoLancamentosSBS", {"TJSONArray"}, std::nullopt},
          {"AlterarStatusIntegradoLancamentosCartaoCredito", {"TJSONArray"}, "TJSONObject"},
          {"AlterarStatusRetornoLancamentosSBS", {"TJSONArray"}, std::nullopt},
          {"GetParticipantes", {"string"}, "TJSONObject"},
          {"DeletarParticipante", {"string"}, "Boolean"},
          {"GetParticipantesNaoIntegrados", {}, "TJSONObject"},
          {"AtualizarStatusParticipantes", {"Integer", "TJSONArray"}, std::nullopt},
          {"GetQuantidadeParticipantes", {}, "Integer"},
          {"GetParticipantesInconsistentes", {}, "Integer"},
          {"CriaThreadImportOmieEmpresa",
           {"Integer", "string", "string", "string", "string", "string", "string"},
           std::nullopt},
          {"GetImportacaoOmie", {}, "string"},
          {"SetConfiguracaoEmpresaOMIE", {"Integer", "Boolean"}, std::nullopt},
          {"SetConfiguracaoEmpresaGravittem",
           {"Integer", "Boolean", "string", "string", "string"},
           std::nullopt},
          {"SetSenhaJettax", {"Integer", "string"}, std::nullopt},
          {"RecebeFuncionarioParaQualificar", {"Integer", "string"}, "string"},
          {"ObtemQualificacaoFuncionario", {"Integer", "Integer", "Boolean"}, "string"},
          {"CadastraEmpresaOrvel",
           {"Integer", "Integer", "string", "string", "string", "string", "string", "string", "Boolean",
            "string"},
           std::nullopt},
          {"CadastraEmpresaOrvel2",
           {"Integer", "Integer", "string", "string", "string", "string", "string", "string", "Boolean",
            "Integer", "string"},
           std::nullopt},
          {"EmpresaExisteNoPushOrvel", {"Integer", "Integer", "string", "string"}, "Boolean"},
          {"ListaEmpresasInconsistentesOrvel", {"Integer"}, "TJSONArray"},
          {"ListaEmpresasIntegrarOrvel", {"Integer"}, "string"},
          {"CriaProcessoOrvel", {"Integer", "Integer", "Integer", "string", "string"}, "Boolean"},
          {"AdicionaChaveNFEOrvel", {"Integer", "TJSONArray"}, std::nullopt},
          {"RecebeXMLOrvel", {"Integer", "Integer", "string", "string", "Boolean"}, "TJSONArray"},
          {"RecebeXMLOrvelPorModelo",
           {"Integer", "Integer", "string", "string", "Boolean", "string"},
           "TJSONArray"},
          {"RecebeXMLOrvelPorModelo2",
           {"Integer", "Integer", "string", "string", "Boolean", "string", "string", "string"},
           "TJSONArray"},
          {"RecebeXMLOrvelPorModelo_Diretorio",
           {"Integer", "Integer", "string", "string", "string", "string", "string", "string"},
           "Boolean"},
          {"RecebeXMLOrvelPorModeloInconsistentes",
           {"Integer", "Integer", "string", "string", "Boolean", "string", "string", "string"},
           "TJSONArray"},
          {"RecebeChavesNFEOrvel", {"Integer", "Integer", "string", "string"}, "string"},
          {"RecebeChavesAcessoOrvel", {"Integer", "Integer", "string", "string", "string"}, "string"},
      }};
  // The returned reference stays valid for the rest of the program, so callers may keep it.
  return info;
}

// Most methods below share one shape. command receives the full server method name. The inputs are
// written into slots 0 to n-1 in declaration order, and executeUpdate runs the remote call. A
// result, when there is one, is read from slot n. With no inputs, as here, the Integer result is
// read from slot 0.
int32_t TMetodosPushZYNServiceClient::getVendrix() {
  // The string must match the server's class and method name exactly, because this text is all
  // that ties the call to its remote method.
  ServerMethodCommand& c = command("TMetodosPushZYNService.getVendrix");
  // Any exception thrown while the call runs reaches the caller directly, and the line that reads
  // slot 0 is then never reached.
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// One String input goes into slot 0. The Integer result is read from slot 1, one past that input.
int32_t TMetodosPushZYNServiceClient::PossuiSubSistema(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.PossuiSubSistema");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// The Integer input goes into slot 0 and the Boolean result comes from slot 1. This is the same
// one-in, one-out layout as the method above, with different types.
bool TMetodosPushZYNServiceClient::PossuiAgendamento(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.PossuiAgendamento");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getBoolean();
}

// Has no inputs. The String result is read from slot 0 and returned by value.
std::string TMetodosPushZYNServiceClient::GetLog() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetLog");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// Uses the same layout as GetLog: nothing is written before the call, and slot 0 holds the String
// result.
std::string TMetodosPushZYNServiceClient::GetLogBotChaves() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetLogBotChaves");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// The result is read with getInt64, which matches the Int64 type that both tables declare for it.
// This is the only 64-bit integer result among these methods.
int64_t TMetodosPushZYNServiceClient::GetMemUsadaMB() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetMemUsadaMB");
  c.executeUpdate();
  return c.parameter(0).getInt64();
}

// A parameterless String getter with its result in slot 0.
std::string TMetodosPushZYNServiceClient::GetDiretorioServicoPush() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetDiretorioServicoPush");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// A parameterless String getter. Like the two around it, it writes no slot before executeUpdate.
std::string TMetodosPushZYNServiceClient::GetVersaoPushZYN() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetVersaoPushZYN");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// A parameterless String getter. Slot 0 holds the result once the call returns.
std::string TMetodosPushZYNServiceClient::GetPersonalizacao() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetPersonalizacao");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// Has no inputs, and the Boolean result comes from slot 0. The value is whatever the remote side
// reports once executeUpdate returns.
bool TMetodosPushZYNServiceClient::TemConexao() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.TemConexao");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// The JSON object comes from slot 0 through getJSONValue, passed instanceOwner(). The returned
// value is therefore held as the proxy's instance-owner flag says. Every JSON-returning method in
// this file reads its result this way, except AlterarStatusIntegradoLancamentosCartaoCredito.
JsonResult TMetodosPushZYNServiceClient::GetStatus() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetStatus");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// A call with no result. The String goes into slot 0, and nothing is read back after
// executeUpdate.
void TMetodosPushZYNServiceClient::LogDataSnap(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.LogDataSnap");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Has no inputs and no result. The call is made only for what it does on the remote side.
void TMetodosPushZYNServiceClient::pAtualizaParametros() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.pAtualizaParametros");
  c.executeUpdate();
}

// The String input goes into slot 0, and the JSON array is read from slot 1 under the
// instance-owner flag.
JsonResult TMetodosPushZYNServiceClient::GetConteudoTabela(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetConteudoTabela");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// The Integer input goes into slot 0. The table gives no result for this call, so no slot is read.
void TMetodosPushZYNServiceClient::AbreForm(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AbreForm");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
}

// Four inputs fill slots 0 to 3 in the order the table names them: prSistema, prProcesso,
// prInconsistenciaOuErro, then prMensagem. Nothing is read back.
void TMetodosPushZYNServiceClient::SetInconsistenciaProcessoIntegracaoSistemaNovo(
    int32_t prSistema, int32_t prProcesso, int32_t prInconsistenciaOuErro, const std::string& prMensagem) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetInconsistenciaProcessoIntegracaoSistemaNovo");
  c.parameter(0).setInt32(prSistema);
  c.parameter(1).setInt32(prProcesso);
  c.parameter(2).setInt32(prInconsistenciaOuErro);
  c.parameter(3).setWideString(prMensagem);
  c.executeUpdate();
}

// The three-input form of the call above: two Integers at slots 0 and 1 and the String at slot 2,
// with no result.
void TMetodosPushZYNServiceClient::SetInconsistenciaProcessoIntegracaoSistema(int32_t p0, int32_t p1,
                                                                              const std::string& p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetInconsistenciaProcessoIntegracaoSistema");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
}

// The process code goes into slot 0, and the Integer status comes back from slot 1.
int32_t TMetodosPushZYNServiceClient::GetStatusProcesso(int32_t ACodigoProcesso) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetStatusProcesso");
  c.parameter(0).setInt32(ACodigoProcesso);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// Takes the same single process-code input as GetStatusProcesso, but reads slot 1 as a String
// instead of an Integer.
std::string TMetodosPushZYNServiceClient::GetMensagemProcesso(int32_t ACodigoProcesso) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetMensagemProcesso");
  c.parameter(0).setInt32(ACodigoProcesso);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// The process code goes into slot 0 and the status code into slot 1. Nothing is returned.
void TMetodosPushZYNServiceClient::AtualizarStatusProcesso(int32_t ACodigoProcesso, int32_t ACodigoStatus) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizarStatusProcesso");
  c.parameter(0).setInt32(ACodigoProcesso);
  c.parameter(1).setInt32(ACodigoStatus);
  c.executeUpdate();
}

// The process code goes into slot 0 and the text into slot 1. Nothing is returned.
void TMetodosPushZYNServiceClient::AtualizarMensagemProcesso(int32_t ACodigoProcesso,
                                                             const std::string& AObs) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizarMensagemProcesso");
  c.parameter(0).setInt32(ACodigoProcesso);
  c.parameter(1).setWideString(AObs);
  c.executeUpdate();
}

// Three Integer inputs fill slots 0 to 2, and nothing is read back.
void TMetodosPushZYNServiceClient::LiberarFuncao(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.LiberarFuncao");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
}

// A parameterless Integer getter with its result in slot 0.
int32_t TMetodosPushZYNServiceClient::GetProcessosErroPush() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetProcessosErroPush");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// Takes seven inputs of mixed types: a Boolean at slot 0, an Integer at 1, two Strings at 2 and 3,
// and three Integers at 4 to 6. With seven inputs the result index is 7, so the JSON array is read
// from slot 7.
JsonResult TMetodosPushZYNServiceClient::GetProcessosPush(bool p0, int32_t p1, const std::string& p2,
                                                          const std::string& p3, int32_t p4, int32_t p5,
                                                          int32_t p6) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetProcessosPush");
  c.parameter(0).setBoolean(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setInt32(p4);
  c.parameter(5).setInt32(p5);
  c.parameter(6).setInt32(p6);
  c.executeUpdate();
  return c.parameter(7).getJSONValue(instanceOwner());
}

// An Integer and two Strings go into slots 0 to 2, and the JSON object is read from slot 3.
JsonResult TMetodosPushZYNServiceClient::GetResumoProcessos(int32_t p0, const std::string& p1,
                                                            const std::string& p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetResumoProcessos");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
  return c.parameter(3).getJSONValue(instanceOwner());
}

// Two Integers go into slots 0 and 1, and the Boolean result comes from slot 2.
bool TMetodosPushZYNServiceClient::CriaProcesso(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CriaProcesso");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getBoolean();
}

// The filter array is taken by value and moved into slot 2. After that line the local p2 is
// moved-from and is not used again. The Boolean result is read from slot 3.
bool TMetodosPushZYNServiceClient::CriaProcessoComFiltros(int32_t p0, int32_t p1, zyn::JsonValue p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CriaProcessoComFiltros");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  // Unlike the string setters, which take const references, the JSON value is handed over with
  // std::move. The parameter is a by-value object owned by this call.
  c.parameter(2).setJSONValue(std::move(p2));
  c.executeUpdate();
  return c.parameter(3).getBoolean();
}

// Takes seven inputs: two Integers, then five Strings at slots 2 to 6. The call has no result
// slot.
void TMetodosPushZYNServiceClient::CadastrarContadorFINAL(int32_t p0, int32_t p1, const std::string& p2,
                                                          const std::string& p3, const std::string& p4,
                                                          const std::string& p5, const std::string& p6) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastrarContadorFINAL");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.executeUpdate();
}

// Takes six inputs, three Integers followed by three Strings. The Boolean comes back from slot 6,
// one past the last input.
bool TMetodosPushZYNServiceClient::CadastrarConfiguracaoAcessoContadorFINAL(int32_t p0, int32_t p1,
                                                                            int32_t p2, const std::string& p3,
                                                                            const std::string& p4,
                                                                            const std::string& p5) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastrarConfiguracaoAcessoContadorFINAL");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.executeUpdate();
  return c.parameter(6).getBoolean();
}

// Takes ten inputs, with a single Boolean at slot 8 between the Strings. Parameters p2 to p7 share
// one C++ type, so a call that swaps two of them still compiles but sends the values to the wrong
// slots.
void TMetodosPushZYNServiceClient::CadastrarEmpresaFINAL(int32_t p0, int32_t p1, const std::string& p2,
                                                         const std::string& p3, const std::string& p4,
                                                         const std::string& p5, const std::string& p6,
                                                         const std::string& p7, bool p8,
                                                         const std::string& p9) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastrarEmpresaFINAL");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.parameter(8).setBoolean(p8);
  c.parameter(9).setWideString(p9);
  c.executeUpdate();
}

// Writes the same ten inputs as CadastrarEmpresaFINAL plus one more String at slot 10. Nothing is
// returned.
void TMetodosPushZYNServiceClient::CadasEmpresaFinalPorModelo(int32_t p0, int32_t p1, const std::string& p2,
                                                              const std::string& p3, const std::string& p4,
                                                              const std::string& p5, const std::string& p6,
                                                              const std::string& p7, bool p8,
                                                              const std::string& p9, const std::string& p10) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadasEmpresaFinalPorModelo");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.parameter(8).setBoolean(p8);
  c.parameter(9).setWideString(p9);
  c.parameter(10).setWideString(p10);
  c.executeUpdate();
}

// Four Integers fill slots 0 to 3 and three Strings fill slots 4 to 6. The Boolean result is read
// from slot 7.
bool TMetodosPushZYNServiceClient::CadastrarConfiguracaoAcessoEmpresaFINAL(int32_t p0, int32_t p1, int32_t p2,
                                                                           int32_t p3, const std::string& p4,
                                                                           const std::string& p5,
                                                                           const std::string& p6) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastrarConfiguracaoAcessoEmpresaFINAL");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setInt32(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.executeUpdate();
  return c.parameter(7).getBoolean();
}

// Three Integers fill slots 0 to 2. The call has no result.
void TMetodosPushZYNServiceClient::SetCodWEBEmpresa(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetCodWEBEmpresa");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
}

// Two Integers are followed by a String at slot 2. Nothing is read back.
void TMetodosPushZYNServiceClient::SetIM(int32_t p0, int32_t p1, const std::string& p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetIM");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
}

// Writes three Integers with no result. It has the same shape as SetCodWEBEmpresa but reaches a
// different server method.
void TMetodosPushZYNServiceClient::SetCodigoIBGEMunicipio(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetCodigoIBGEMunicipio");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
}

// Two Integers and three Strings fill slots 0 to 4. Nothing is returned.
void TMetodosPushZYNServiceClient::SetCertificadoDigital(int32_t p0, int32_t p1, const std::string& p2,
                                                         const std::string& p3, const std::string& p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetCertificadoDigital");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
}

// Takes only Strings, in slots 0 to 2, and reads no result.
void TMetodosPushZYNServiceClient::SetDadosEscritorio(const std::string& p0, const std::string& p1,
                                                      const std::string& p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetDadosEscritorio");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
}

// Three Integers are followed by a String at slot 3. Nothing is returned.
void TMetodosPushZYNServiceClient::VincularContador(int32_t p0, int32_t p1, int32_t p2,
                                                    const std::string& p3) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.VincularContador");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setWideString(p3);
  c.executeUpdate();
}

// Takes nine inputs: one Integer, six Strings, a Boolean at slot 7 and a last String at slot 8.
// The Boolean is the only input whose type sets it apart from its neighbours. Nothing is returned.
void TMetodosPushZYNServiceClient::CadastraEmpresa(int32_t p0, const std::string& p1, const std::string& p2,
                                                   const std::string& p3, const std::string& p4,
                                                   const std::string& p5, const std::string& p6, bool p7,
                                                   const std::string& p8) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastraEmpresa");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setBoolean(p7);
  c.parameter(8).setWideString(p8);
  c.executeUpdate();
}

// One Integer is followed by seven Strings in slots 1 to 7, and no result is read. As with the
// other long String lists, the compiler cannot catch arguments passed in the wrong order.
void TMetodosPushZYNServiceClient::CadastraContador(int32_t p0, const std::string& p1, const std::string& p2,
                                                    const std::string& p3, const std::string& p4,
                                                    const std::string& p5, const std::string& p6,
                                                    const std::string& p7) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastraContador");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.executeUpdate();
}

// The Integer goes into slot 0 and the Boolean answer comes from slot 1.
bool TMetodosPushZYNServiceClient::EmpresaExisteNoPush(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.EmpresaExisteNoPush");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getBoolean();
}

// Has no inputs. The list is returned as a plain String from slot 0, not as JSON as
// ListaEmpresasInconsistentes returns it.
std::string TMetodosPushZYNServiceClient::ListaEmpresasIntegrar() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.ListaEmpresasIntegrar");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// Has no inputs. The JSON array is read from slot 0 and held under the instance-owner flag.
JsonResult TMetodosPushZYNServiceClient::ListaEmpresasInconsistentes() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.ListaEmpresasInconsistentes");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// Returns the same kind of array as the method above but takes one String input, so the result
// moves to slot 1.
JsonResult TMetodosPushZYNServiceClient::ListaEmpresasInconsistentesPorModelo(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.ListaEmpresasInconsistentesPorModelo");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// The JSON array is moved into slot 0 and the Integer goes into slot 1. Nothing is returned.
void TMetodosPushZYNServiceClient::SetNFEImportada(zyn::JsonValue p0, int32_t p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetNFEImportada");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
}

// The single JSON array input is moved into slot 0. No result is read.
void TMetodosPushZYNServiceClient::SetNFEInconsistencia(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetNFEInconsistencia");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
}

// Has the same shape as the method above, one JSON array in slot 0 and no result, under a
// different server name.
void TMetodosPushZYNServiceClient::SetNFEEntradaCancelada(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetNFEEntradaCancelada");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
}

// The JSON array goes into slot 0, followed by two Integers and two Strings in slots 1 to 4. This
// method and the next two share this exact layout and differ only in the server method they name.
void TMetodosPushZYNServiceClient::SetNotasImportadas(zyn::JsonValue p0, int32_t p1, int32_t p2,
                                                      const std::string& p3, const std::string& p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetNotasImportadas");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
}

// Uses the same five-slot layout as SetNotasImportadas: the array first, then Integer, Integer,
// String, String.
void TMetodosPushZYNServiceClient::SetNotasInconsistentes(zyn::JsonValue p0, int32_t p1, int32_t p2,
                                                          const std::string& p3, const std::string& p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetNotasInconsistentes");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
}

// Uses the same five-slot layout again. The array argument is moved into slot 0 and not read
// afterwards.
void TMetodosPushZYNServiceClient::SetNotasEntradasCancelada(zyn::JsonValue p0, int32_t p1, int32_t p2,
                                                             const std::string& p3, const std::string& p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetNotasEntradasCancelada");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
}

// One JSON array is moved into slot 0. Nothing is returned.
void TMetodosPushZYNServiceClient::AdicionaChaveNFE(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AdicionaChaveNFE");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
}

// The Integer goes into slot 0, and the JSON array is read from slot 1 under the instance-owner
// flag.
JsonResult TMetodosPushZYNServiceClient::RecebeChavesNFE(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeChavesNFE");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Has the same layout as RecebeChavesNFE: an Integer in, a JSON array from slot 1.
JsonResult TMetodosPushZYNServiceClient::RecebeXML(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXML");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// An Integer and a String go into slots 0 and 1, and the array is read from slot 2.
JsonResult TMetodosPushZYNServiceClient::RecebeXMLPorModelo(int32_t p0, const std::string& p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLPorModelo");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
  return c.parameter(2).getJSONValue(instanceOwner());
}

// Adds two more Strings to the inputs of RecebeXMLPorModelo, which pushes the array result to slot
// 4.
JsonResult TMetodosPushZYNServiceClient::RecebeXMLPorModelo2(int32_t p0, const std::string& p1,
                                                             const std::string& p2, const std::string& p3) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLPorModelo2");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.executeUpdate();
  return c.parameter(4).getJSONValue(instanceOwner());
}

// Takes nine inputs, with two Booleans side by side at slots 4 and 5 that the compiler cannot tell
// apart if swapped. The result is read as a String from slot 9.
std::string TMetodosPushZYNServiceClient::RecebeXMLProcessado(int32_t p0, int32_t p1, const std::string& p2,
                                                              const std::string& p3, bool p4, bool p5,
                                                              const std::string& p6, const std::string& p7,
                                                              const std::string& p8) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLProcessado");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setBoolean(p4);
  c.parameter(5).setBoolean(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.parameter(8).setWideString(p8);
  c.executeUpdate();
  return c.parameter(9).getWideString();
}

// Takes eight inputs, starting with three Strings. The Integer count is read from slot 8.
int32_t TMetodosPushZYNServiceClient::GetQuantidadeNotas(const std::string& p0, const std::string& p1,
                                                         const std::string& p2, int32_t p3, int32_t p4,
                                                         bool p5, const std::string& p6,
                                                         const std::string& p7) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetQuantidadeNotas");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setInt32(p3);
  c.parameter(4).setInt32(p4);
  c.parameter(5).setBoolean(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.executeUpdate();
  return c.parameter(8).getInt32();
}

// Takes ten inputs: Integers at slots 0, 1 and 5 to 8, and Strings at 2 to 4 and 9. The JSON
// object is read from slot 10, the highest result slot read anywhere in this file.
JsonResult TMetodosPushZYNServiceClient::GetNotasBase(int32_t p0, int32_t p1, const std::string& p2,
                                                      const std::string& p3, const std::string& p4,
                                                      int32_t p5, int32_t p6, int32_t p7, int32_t p8,
                                                      const std::string& p9) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetNotasBase");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setInt32(p5);
  c.parameter(6).setInt32(p6);
  c.parameter(7).setInt32(p7);
  c.parameter(8).setInt32(p8);
  c.parameter(9).setWideString(p9);
  c.executeUpdate();
  return c.parameter(10).getJSONValue(instanceOwner());
}

// A parameterless Integer getter with its result in slot 0.
int32_t TMetodosPushZYNServiceClient::GetNotasInconsistentesPush() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetNotasInconsistentesPush");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// One String input and no result. This method and the next four share this shape, and each reaches
// a different server method.
void TMetodosPushZYNServiceClient::AtualizaNotasRemoto(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizaNotasRemoto");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Sends one String in slot 0 and reads nothing back.
void TMetodosPushZYNServiceClient::AtualizaXMLsRemoto(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizaXMLsRemoto");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Sends one String in slot 0 and reads nothing back.
void TMetodosPushZYNServiceClient::AtualizaIntegradosRemoto(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizaIntegradosRemoto");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Sends one String in slot 0 and reads nothing back.
void TMetodosPushZYNServiceClient::AtualizaCanceladosRemoto(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizaCanceladosRemoto");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Sends one String in slot 0 and reads nothing back. It is the last of the five single-String
// update calls.
void TMetodosPushZYNServiceClient::AtualizaInconsistenciasRemoto(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizaInconsistenciasRemoto");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Three Integers are followed by three Strings, and the String result is read from slot 6.
std::string TMetodosPushZYNServiceClient::RealizaProcessoDownload(int32_t p0, int32_t p1, int32_t p2,
                                                                  const std::string& p3,
                                                                  const std::string& p4,
                                                                  const std::string& p5) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RealizaProcessoDownload");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.executeUpdate();
  return c.parameter(6).getWideString();
}

// The Integer goes into slot 0, and the list comes back as a String from slot 1.
std::string TMetodosPushZYNServiceClient::GetListaCertificados(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetListaCertificados");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// Four Strings go into slots 0 to 3 and two Money values into slots 4 and 5, written with
// setAsCurrency to match the Currency type in both tables. An Integer follows at slot 6, and the
// JSON array is read from slot 7.
JsonResult TMetodosPushZYNServiceClient::GetBaixasECAC(const std::string& prEmpresa,
                                                       const std::string& prCodRec,
                                                       const std::string& prDataIni,
                                                       const std::string& prDataFim, Money prValMin,
                                                       Money prValMax, int32_t prDocArr) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetBaixasECAC");
  c.parameter(0).setWideString(prEmpresa);
  c.parameter(1).setWideString(prCodRec);
  c.parameter(2).setWideString(prDataIni);
  c.parameter(3).setWideString(prDataFim);
  // Money goes through the currency setter instead of being converted to a floating or integer
  // type here. The conversion to the wire form is left to the parameter object.
  c.parameter(4).setAsCurrency(prValMin);
  c.parameter(5).setAsCurrency(prValMax);
  c.parameter(6).setInt32(prDocArr);
  c.executeUpdate();
  return c.parameter(7).getJSONValue(instanceOwner());
}

// Takes the same seven inputs, in the same slots, as the method above. The result at slot 7 is
// read as a Boolean instead of JSON.
bool TMetodosPushZYNServiceClient::AtualizaBaixasECAC(const std::string& prEmpresa,
                                                      const std::string& prCodRec,
                                                      const std::string& prDataIni,
                                                      const std::string& prDataFim, Money prValMin,
                                                      Money prValMax, int32_t prDocArr) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizaBaixasECAC");
  c.parameter(0).setWideString(prEmpresa);
  c.parameter(1).setWideString(prCodRec);
  c.parameter(2).setWideString(prDataIni);
  c.parameter(3).setWideString(prDataFim);
  c.parameter(4).setAsCurrency(prValMin);
  c.parameter(5).setAsCurrency(prValMax);
  c.parameter(6).setInt32(prDocArr);
  c.executeUpdate();
  return c.parameter(7).getBoolean();
}

// The one call in this file with output parameters. No slot is written before executeUpdate. The
// four outputs are read from slots 0 to 3 and the Boolean result from slot 4, matching the
// Direction::Out entries in the method table.
bool TMetodosPushZYNServiceClient::ProcessoEcacTerminou(int32_t& prStatus, std::string& prMsg,
                                                        std::string& prCategoria, bool& prErroFatal) {
  // The two strings are cleared before the call. If command or executeUpdate throws, they hold no
  // text from an earlier use. prStatus and prErroFatal are not reset and keep the caller's values
  // in that case.
  prMsg.clear();
  prCategoria.clear();
  ServerMethodCommand& c = command("TMetodosPushZYNService.ProcessoEcacTerminou");
  c.executeUpdate();
  // Outputs are assigned in slot order only after executeUpdate returns. If one getter throws, the
  // outputs after it stay unassigned.
  prStatus = c.parameter(0).getInt32();
  prMsg = c.parameter(1).getWideString();
  prCategoria = c.parameter(2).getWideString();
  prErroFatal = c.parameter(3).getBoolean();
  return c.parameter(4).getBoolean();
}

// One JSON array is moved into slot 0, and no result is read.
void TMetodosPushZYNServiceClient::AtualizarStatusBaixas(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizarStatusBaixas");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
}

// An Integer goes into slot 0 and two JSON values are moved into slots 1 and 2. The result is read
// as Money from slot 3 with getAsCurrency, the only Currency result in the file.
Money TMetodosPushZYNServiceClient::CriaThreadEnvioDAS(int32_t prCodigoProcesso,
                                                       zyn::JsonValue prReceitaFilial,
                                                       zyn::JsonValue prDadosFolha) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CriaThreadEnvioDAS");
  c.parameter(0).setInt32(prCodigoProcesso);
  c.parameter(1).setJSONValue(std::move(prReceitaFilial));
  c.parameter(2).setJSONValue(std::move(prDadosFolha));
  c.executeUpdate();
  return c.parameter(3).getAsCurrency();
}

// Two Integers and a String fill slots 0 to 2. Nothing is returned.
void TMetodosPushZYNServiceClient::SetStatusGuia(int32_t p0, int32_t p1, const std::string& p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetStatusGuia");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
}

// The Integer goes into slot 0, and the JSON object comes from slot 1 under the instance-owner
// flag.
JsonResult TMetodosPushZYNServiceClient::GetExtratosEmpresa(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetExtratosEmpresa");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Two Integers go into slots 0 and 1, and the JSON object is read from slot 2.
JsonResult TMetodosPushZYNServiceClient::GetExtratosEmpresaTipo(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetExtratosEmpresaTipo");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getJSONValue(instanceOwner());
}

// Has the same layout as GetExtratosEmpresaTipo under a different server name.
JsonResult TMetodosPushZYNServiceClient::GetLancamentosExtratosEmpresa(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetLancamentosExtratosEmpresa");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getJSONValue(instanceOwner());
}

// One JSON array is moved into slot 0. Nothing is returned.
void TMetodosPushZYNServiceClient::AlterarStatusIntegradoLancamentosSBS(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AlterarStatusIntegradoLancamentosSBS");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
}

// The JSON array is moved into slot 0. The result at slot 1 does not go through getJSONValue. It
// is read as text with getAsString and turned into a JsonResult by jsonDoTexto, so instanceOwner
// plays no part in this result.
JsonResult TMetodosPushZYNServiceClient::AlterarStatusIntegradoLancamentosCartaoCredito(
    zyn::JsonValue prExtratoIntegrado) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AlterarStatusIntegradoLancamentosCartaoCredito");
  c.parameter(0).setJSONValue(std::move(prExtratoIntegrado));
  c.executeUpdate();
  return jsonDoTexto(c.parameter(1).getAsString());
}

// One JSON array is moved into slot 0, and nothing is read back.
void TMetodosPushZYNServiceClient::AlterarStatusRetornoLancamentosSBS(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AlterarStatusRetornoLancamentosSBS");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
}

// The String goes into slot 0, and the JSON object comes from slot 1.
JsonResult TMetodosPushZYNServiceClient::GetParticipantes(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetParticipantes");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// The String goes into slot 0, and the Boolean answer is read from slot 1.
bool TMetodosPushZYNServiceClient::DeletarParticipante(const std::string& p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.DeletarParticipante");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getBoolean();
}

// Has no inputs. The JSON object is read from slot 0 under the instance-owner flag.
JsonResult TMetodosPushZYNServiceClient::GetParticipantesNaoIntegrados() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetParticipantesNaoIntegrados");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// The Integer goes into slot 0 and the JSON array is moved into slot 1. Nothing is returned.
void TMetodosPushZYNServiceClient::AtualizarStatusParticipantes(int32_t p0, zyn::JsonValue p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AtualizarStatusParticipantes");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setJSONValue(std::move(p1));
  c.executeUpdate();
}

// A parameterless Integer getter with its result in slot 0.
int32_t TMetodosPushZYNServiceClient::GetQuantidadeParticipantes() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetQuantidadeParticipantes");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// A parameterless Integer getter. It has the same shape as the method above and reaches a
// different server method.
int32_t TMetodosPushZYNServiceClient::GetParticipantesInconsistentes() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetParticipantesInconsistentes");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// The command carries eight inputs though the caller passes seven. Slot 0 is always written as 0,
// and the caller's values fill slots 1 to 7 in order. So prEmpresa lands in slot 1, prCNPJ in slot
// 2 and prDataFim in slot 7. Nothing is returned.
void TMetodosPushZYNServiceClient::CriaThreadImportOmieEmpresa(
    int32_t prEmpresa, const std::string& prCNPJ, const std::string& prIE, const std::string& prAcesso,
    const std::string& prSenha, const std::string& prDataInicio, const std::string& prDataFim) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CriaThreadImportOmieEmpresa");
  c.parameter(0).setInt32(0);
  c.parameter(1).setInt32(prEmpresa);
  c.parameter(2).setWideString(prCNPJ);
  c.parameter(3).setWideString(prIE);
  c.parameter(4).setWideString(prAcesso);
  c.parameter(5).setWideString(prSenha);
  c.parameter(6).setWideString(prDataInicio);
  c.parameter(7).setWideString(prDataFim);
  c.executeUpdate();
}

// A parameterless getter whose String result is read from slot 0.
std::string TMetodosPushZYNServiceClient::GetImportacaoOmie() {
  ServerMethodCommand& c = command("TMetodosPushZYNService.GetImportacaoOmie");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// The Integer goes into slot 0 and the Boolean into slot 1. Nothing is returned.
void TMetodosPushZYNServiceClient::SetConfiguracaoEmpresaOMIE(int32_t p0, bool p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetConfiguracaoEmpresaOMIE");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setBoolean(p1);
  c.executeUpdate();
}

// An Integer and a Boolean are followed by three Strings in slots 2 to 4. Nothing is returned.
void TMetodosPushZYNServiceClient::SetConfiguracaoEmpresaGravittem(int32_t p0, bool p1, const std::string& p2,
                                                                   const std::string& p3,
                                                                   const std::string& p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetConfiguracaoEmpresaGravittem");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setBoolean(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
}

// The Integer goes into slot 0 and the String into slot 1. Nothing is returned.
void TMetodosPushZYNServiceClient::SetSenhaJettax(int32_t p0, const std::string& p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.SetSenhaJettax");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
}

// An Integer and a String go in, and the String result comes from slot 2.
std::string TMetodosPushZYNServiceClient::RecebeFuncionarioParaQualificar(int32_t p0, const std::string& p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeFuncionarioParaQualificar");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
  return c.parameter(2).getWideString();
}

// Two Integers and a Boolean go into slots 0 to 2, and the String result is read from slot 3.
std::string TMetodosPushZYNServiceClient::ObtemQualificacaoFuncionario(int32_t p0, int32_t p1, bool p2) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.ObtemQualificacaoFuncionario");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setBoolean(p2);
  c.executeUpdate();
  return c.parameter(3).getWideString();
}

// Uses the same ten-slot layout as CadastrarEmpresaFINAL (Integer, Integer, six Strings, Boolean,
// String) under a different server name. Nothing is returned.
void TMetodosPushZYNServiceClient::CadastraEmpresaOrvel(int32_t p0, int32_t p1, const std::string& p2,
                                                        const std::string& p3, const std::string& p4,
                                                        const std::string& p5, const std::string& p6,
                                                        const std::string& p7, bool p8,
                                                        const std::string& p9) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastraEmpresaOrvel");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.parameter(8).setBoolean(p8);
  c.parameter(9).setWideString(p9);
  c.executeUpdate();
}

// Like the method above, but an Integer at slot 9 comes before the final String, now at slot 10.
// Nothing is returned.
void TMetodosPushZYNServiceClient::CadastraEmpresaOrvel2(int32_t p0, int32_t p1, const std::string& p2,
                                                         const std::string& p3, const std::string& p4,
                                                         const std::string& p5, const std::string& p6,
                                                         const std::string& p7, bool p8, int32_t p9,
                                                         const std::string& p10) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CadastraEmpresaOrvel2");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.parameter(8).setBoolean(p8);
  c.parameter(9).setInt32(p9);
  c.parameter(10).setWideString(p10);
  c.executeUpdate();
}

// Two Integers and two Strings go into slots 0 to 3, and the Boolean answer comes from slot 4.
bool TMetodosPushZYNServiceClient::EmpresaExisteNoPushOrvel(int32_t p0, int32_t p1, const std::string& p2,
                                                            const std::string& p3) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.EmpresaExisteNoPushOrvel");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.executeUpdate();
  return c.parameter(4).getBoolean();
}

// The Integer goes into slot 0, and the JSON array is read from slot 1.
JsonResult TMetodosPushZYNServiceClient::ListaEmpresasInconsistentesOrvel(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.ListaEmpresasInconsistentesOrvel");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Takes one Integer. The list is returned as a String from slot 1, not as JSON as the method above
// returns it.
std::string TMetodosPushZYNServiceClient::ListaEmpresasIntegrarOrvel(int32_t p0) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.ListaEmpresasIntegrarOrvel");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// Three Integers and two Strings fill slots 0 to 4, and the Boolean result is read from slot 5.
bool TMetodosPushZYNServiceClient::CriaProcessoOrvel(int32_t p0, int32_t p1, int32_t p2,
                                                     const std::string& p3, const std::string& p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.CriaProcessoOrvel");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
  return c.parameter(5).getBoolean();
}

// The Integer goes into slot 0 and the JSON array is moved into slot 1. Nothing is returned.
void TMetodosPushZYNServiceClient::AdicionaChaveNFEOrvel(int32_t p0, zyn::JsonValue p1) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.AdicionaChaveNFEOrvel");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setJSONValue(std::move(p1));
  c.executeUpdate();
}

// Two Integers, two Strings and a Boolean at slot 4 go in, and the array is read from slot 5.
JsonResult TMetodosPushZYNServiceClient::RecebeXMLOrvel(int32_t p0, int32_t p1, const std::string& p2,
                                                        const std::string& p3, bool p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLOrvel");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setBoolean(p4);
  c.executeUpdate();
  return c.parameter(5).getJSONValue(instanceOwner());
}

// Adds a String at slot 5 to the layout of the method above, which moves the array result to slot
// 6.
JsonResult TMetodosPushZYNServiceClient::RecebeXMLOrvelPorModelo(int32_t p0, int32_t p1,
                                                                 const std::string& p2, const std::string& p3,
                                                                 bool p4, const std::string& p5) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLOrvelPorModelo");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setBoolean(p4);
  c.parameter(5).setWideString(p5);
  c.executeUpdate();
  return c.parameter(6).getJSONValue(instanceOwner());
}

// Adds two more Strings at slots 6 and 7 to the method above, and the array is read from slot 8.
JsonResult TMetodosPushZYNServiceClient::RecebeXMLOrvelPorModelo2(
    int32_t p0, int32_t p1, const std::string& p2, const std::string& p3, bool p4, const std::string& p5,
    const std::string& p6, const std::string& p7) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLOrvelPorModelo2");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setBoolean(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.executeUpdate();
  return c.parameter(8).getJSONValue(instanceOwner());
}

// Takes eight inputs like the method above, but all six after the two Integers are Strings, with
// no Boolean. The result at slot 8 is read as a Boolean, not as JSON.
bool TMetodosPushZYNServiceClient::RecebeXMLOrvelPorModelo_Diretorio(
    int32_t p0, int32_t p1, const std::string& p2, const std::string& p3, const std::string& p4,
    const std::string& p5, const std::string& p6, const std::string& p7) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLOrvelPorModelo_Diretorio");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.executeUpdate();
  return c.parameter(8).getBoolean();
}

// Writes the same inputs, in the same slots, as the variant two methods above, and reads the array
// from slot 8 under the instance-owner flag.
JsonResult TMetodosPushZYNServiceClient::RecebeXMLOrvelPorModeloInconsistentes(
    int32_t p0, int32_t p1, const std::string& p2, const std::string& p3, bool p4, const std::string& p5,
    const std::string& p6, const std::string& p7) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeXMLOrvelPorModeloInconsistentes");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setBoolean(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.executeUpdate();
  return c.parameter(8).getJSONValue(instanceOwner());
}

// Two Integers and two Strings go into slots 0 to 3, and the String result comes from slot 4.
std::string TMetodosPushZYNServiceClient::RecebeChavesNFEOrvel(int32_t p0, int32_t p1, const std::string& p2,
                                                               const std::string& p3) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeChavesNFEOrvel");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.executeUpdate();
  return c.parameter(4).getWideString();
}

// Adds a third String at slot 4 to the method above, which moves the String result to slot 5.
std::string TMetodosPushZYNServiceClient::RecebeChavesAcessoOrvel(int32_t p0, int32_t p1,
                                                                  const std::string& p2,
                                                                  const std::string& p3,
                                                                  const std::string& p4) {
  ServerMethodCommand& c = command("TMetodosPushZYNService.RecebeChavesAcessoOrvel");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
  return c.parameter(5).getWideString();
}

}  // namespace zyn::proxies
