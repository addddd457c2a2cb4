// Written by scripts/gen-client-proxies from zyn_metodos.tabela:
// edit the table and run the script again.

#include "client_proxies/zyn_metodos_client.h"

namespace zyn::proxies {

// Lists each remote method of TZYNMetodos with its parameters' kinds and its result kind, where
// none means a procedure. Only prCacheEntrada (INOUT) and prMensagemErro (OUT) depart from the
// default IN direction.
const std::vector<MetodoRemoto>& metodosZYNMetodos() {
  using rpc::Direction;
  using rpc::ValueType;
  // A function-local static: built on the first call, initialised once even under concurrent first
  // calls, and shared by every later caller.
  static const std::vector<MetodoRemoto> metodos = {
      {"SetStatusProcessoQuelt",
       {{"prCodAgendamento", ValueType::Integer},
        {"prCodPlanoQuelt", ValueType::Integer},
        {"prCodEmp", ValueType::Integer},
        {"prOrdemAgendamento", ValueType::Integer},
        {"prMessage", ValueType::String},
        {"prStatus", ValueType::Integer}},
       std::nullopt},
      {"GetQueltProcessando", {}, ValueType::Boolean},
      {"AdicionarInconsistenciaQuelt", {{"prSQLInconsistencia", ValueType::String}}, ValueType::String},
      {"MeuLogMessage",
       {{"AMensagem", ValueType::String}, {"AExibirLogServidor", ValueType::Boolean}},
       std::nullopt},
      {"GetFileNameLogThreadQuelt", {{"p0", ValueType::String}}, ValueType::String},
      {"getHoraReal", {}, ValueType::DateTime},
      {"GetServerDateTime", {}, ValueType::DateTime},
      {"GetCodigoAlteracoesGlobais", {}, ValueType::Integer},
      {"UpdateCodigoAlteracoesGlobais", {}, ValueType::Integer},
      {"GetChaveNoServidor",
       {{"p0", ValueType::String},
        {"p1", ValueType::String},
        {"p2", ValueType::String},
        {"p3", ValueType::String},
        {"p4", ValueType::Integer}},
       ValueType::Integer},
      {"GetCodigoTerceiroEmp", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoEmpresasSCP", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoBem", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoSocio", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Integer},
      {"GetChaveProduto",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::Integer},
        {"p4", ValueType::Integer},
        {"p5", ValueType::String},
        {"p6", ValueType::String},
        {"p7", ValueType::String},
        {"p8", ValueType::String},
        {"p9", ValueType::Boolean},
        {"p10", ValueType::Boolean},
        {"p11", ValueType::Boolean},
        {"p12", ValueType::Integer}},
       ValueType::Integer},
      {"GetChaveProdutoCadastro", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoTerceiro", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoPlanoTroca", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoPlanoTrocaCFOP", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoPlanoTrocaContabil", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetConta", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetOrdem_DARF",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::Integer},
        {"p4", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_Darf", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetChavePgto_Darf", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoPagamento_DARF",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::Integer},
        {"p4", ValueType::Integer},
        {"p5", ValueType::Integer}},
       ValueType::Integer},
      {"GetCodigo_UnidadeMedida",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetCodigo_UnidadeMedida_Integracao", {{"p0", ValueType::JsonArray}}, ValueType::JsonObject},
      {"GetCodigoFatConv",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       ValueType::Integer},
      {"GetCodigo_CadCertificado",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetCodigoPlanoTrocaContabilizacao", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoSelecaoContas", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetCodigoComplementoHistVinculo", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetChave_ReqLivros", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetOrdem_ReqLivrosItens",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChaveContratoImobiliario",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       ValueType::Integer},
      {"GetChaveProcesso", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Integer},
      {"getChaveGeradorRelatorio", {}, ValueType::Integer},
      {"GetCodigoInconsistencia", {{"p0", ValueType::Integer}}, ValueType::Integer},
      {"GetChave_VEF_BASE_TPLAIMPE115",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_VEF_BASE_TPLANOCONFSN",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_VEF_BASE_TCONFGIAST",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_VEF_BASE_TPLANOCAT42SP",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_VEF_BASE_TCONFDECLANRJ",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_VEF_BASE_TPLACONFADRCST",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_VEF_BASE_TPLANOCCAUTOMATICO",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_EXPORTACAO_ITEMSTELA_CONFIG",
       {{"p0", ValueType::Integer}, {"p1", ValueType::String}},
       ValueType::Integer},
      {"GetChave_VEF_BASE_TPLANOSIMPORTACAO",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Integer},
      {"GetChave_PARCELAIMPOSTOPGTO",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::Integer},
        {"p4", ValueType::Integer}},
       ValueType::Integer},
      {"getChaveBlocoNotas", {}, ValueType::Integer},
      {"GetChaveVincProcessoConci",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::Integer}},
       ValueType::Integer},
      {"Executa_Script",
       {{"p0", ValueType::JsonArray},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Boolean},
        {"p3", ValueType::String}},
       ValueType::String},
      {"Executa_Script_ImportacaoConcorrentes", {{"p0", ValueType::JsonArray}}, ValueType::String},
      {"Executa_Script_Asyncrono", {{"p0", ValueType::JsonArray}}, ValueType::String},
      {"Executa_Script_AsynchronoList",
       {{"p0", ValueType::JsonArray}, {"p1", ValueType::String}},
       std::nullopt},
      {"Executa_Confirmando", {{"p0", ValueType::JsonArray}}, ValueType::JsonArray},
      {"Executa_Delete", {{"p0", ValueType::JsonArray}}, ValueType::JsonArray},
      {"Executa_Script_TextBlobField",
       {{"p0", ValueType::String}, {"p1", ValueType::String}, {"p2", ValueType::JsonArray}},
       ValueType::String},
      {"ExecutaScriptTrans", {{"p0", ValueType::JsonArray}, {"p1", ValueType::String}}, ValueType::String},
      {"ExecutaScriptTrans_StartTransaction", {}, std::nullopt},
      {"ExecutaScriptTrans_Commit", {}, std::nullopt},
      {"ExecutaScriptTrans_Rollback", {}, std::nullopt},
      {"OnTerminateExecThread", {{"prSender", ValueType::JsonValue}}, std::nullopt},
      {"ExecutaScriptImportacaoHugefile", {{"p0", ValueType::JsonObject}}, std::nullopt},
      {"executaScriptInsertInto",
       {{"p0", ValueType::String}, {"p1", ValueType::String}, {"p2", ValueType::String}},
       std::nullopt},
      {"ExecutaAtualizacaoTabelasPeloPush", {{"p0", ValueType::String}}, ValueType::String},
      {"UpdateTemporaryTable", {{"p0", ValueType::String}}, std::nullopt},
      {"GetDAOSearch", {{"p0", ValueType::String}}, ValueType::JsonArray},
      {"GetDadosCadastrais",
       {{"p0", ValueType::String}, {"p1", ValueType::String}, {"p2", ValueType::JsonArray}},
       ValueType::JsonArray},
      {"Executa_UpdateContaLine",
       {{"prPlano", ValueType::Integer},
        {"prChave", ValueType::Integer},
        {"prCampo", ValueType::String},
        {"prValorNovo", ValueType::Integer},
        {"prValorAnt", ValueType::Integer},
        {"prDeb", ValueType::Integer},
        {"prCred", ValueType::Integer},
        {"prHist", ValueType::Integer},
        {"prClassiNatPrazo", ValueType::String},
        {"prListaClassficacoes", ValueType::JsonArray}},
       ValueType::String},
      {"Executa_UpdateContaLineVariosCampos", {{"p0", ValueType::JsonObject}}, ValueType::String},
      {"AfterExecuta_UpdateContaLineVariosCampos",
       {{"prParametros", ValueType::JsonObject}, {"prListaSQL", ValueType::JsonArray}},
       ValueType::String},
      {"ImportacaoConcorrentes", {}, ValueType::String},
      {"GetID_Terminal", {}, ValueType::Integer},
      {"pVincularProduto", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, std::nullopt},
      {"pVincularFatorConversao", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, std::nullopt},
      {"pVincularParticipante", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, std::nullopt},
      {"SetInconsistenciaNCM", {{"p0", ValueType::Integer}}, std::nullopt},
      {"SetInconsistenciaCadPro_Part", {{"p0", ValueType::Integer}}, std::nullopt},
      {"SetCommitCadPro_Part", {{"p0", ValueType::Integer}}, std::nullopt},
      {"GetListaFatConv", {}, ValueType::JsonArray},
      {"SetImportacaoSistemasOrvel", {}, std::nullopt},
      {"SetDropTablesImport", {{"p0", ValueType::String}}, std::nullopt},
      {"AtualizarDadosDao",
       {{"prValue", ValueType::JsonObject},
        {"prTudoSaida", ValueType::Boolean},
        {"prSessao", ValueType::Integer},
        {"prSessaoTer", ValueType::Integer},
        {"prCodEmp", ValueType::Integer},
        {"prOrigem", ValueType::Integer},
        {"prVer_ent_sai", ValueType::Boolean},
        {"prCacheEmp", ValueType::JsonArray},
        {"prCacheTemp", ValueType::JsonArray},
        {"prCacheEntrada", ValueType::JsonArray, Direction::InOut}},
       ValueType::JsonArray},
      {"AtualizarDadosFatorConversaoDao",
       {{"p0", ValueType::JsonObject},
        {"p1", ValueType::Integer},
        {"p2", ValueType::Integer},
        {"p3", ValueType::Integer}},
       ValueType::JsonArray},
      {"GetRegistrosInconsistentesProduto", {{"p0", ValueType::JsonObject}}, ValueType::JsonObject},
      {"GetVinculaProdutosImportacao",
       {{"p0", ValueType::JsonObject}, {"p1", ValueType::Boolean}},
       ValueType::JsonObject},
      {"GetVinculaFatorConversaoLancamentoProdutosImportacao",
       {{"p0", ValueType::JsonObject}},
       ValueType::JsonObject},
      {"GetVinculaProdImpString", {{"p0", ValueType::JsonObject}}, ValueType::String},
      {"GetSiglaUfTerImp", {{"p0", ValueType::Integer}}, ValueType::String},
      {"GetVinculaParticipantesImportacao", {{"p0", ValueType::JsonObject}}, ValueType::JsonObject},
      {"GetParticipanteTmp", {{"p0", ValueType::Integer}}, ValueType::JsonObject},
      {"GetParticipanteIsValido",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::String}},
       ValueType::JsonObject},
      {"GetParticipanteIsInconsistente",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::Boolean},
      {"GetSessaoLancHugeFile", {}, ValueType::Integer},
      {"getExisteProPart", {{"p0", ValueType::JsonObject}}, ValueType::JsonObject},
      {"getJSonCNPJParticipantes", {{"p0", ValueType::Integer}}, ValueType::String},
      {"setCompetenciaImportacaoProdutos",
       {{"p0", ValueType::Integer}, {"p1", ValueType::String}},
       std::nullopt},
      {"AddBloqueio_CentralConciliacoes",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::DateTime},
        {"p3", ValueType::Integer},
        {"p4", ValueType::Integer}},
       std::nullopt},
      {"RemoveBloqueio_CentralConciliacoes",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::DateTime},
        {"p3", ValueType::Integer}},
       std::nullopt},
      {"VerifyBloqueio_CentralConciliacoes",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::DateTime},
        {"p3", ValueType::Integer}},
       ValueType::Integer},
      {"AddBloqueioInicioContabilizacao",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       ValueType::Boolean},
      {"VerifyBloqueioInicioContabilizacao",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       ValueType::Boolean},
      {"RemoveBloqueioInicioContabilizacao",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       std::nullopt},
      {"AddBloqueioInicioApuracao",
       {{"p0", ValueType::Integer},
        {"p1", ValueType::Integer},
        {"p2", ValueType::String},
        {"p3", ValueType::Integer}},
       ValueType::String},
      {"RemoveBloqueioInicioApuracao",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Integer}},
       std::nullopt},
      {"GetListaCertificadosServidor", {}, ValueType::String},
      {"GetListaCertificadosServidor_JSON", {{"p0", ValueType::Boolean}}, ValueType::JsonArray},
      {"CheckCertificado", {{"p0", ValueType::String}, {"p1", ValueType::String}}, ValueType::JsonObject},
      {"GetInfoCertificadoPorNome", {{"p0", ValueType::String}}, ValueType::String},
      {"GetInfoPrimeiroCertificadoPorNome", {{"p0", ValueType::String}}, ValueType::String},
      {"GetDataValidadeCertificado",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}},
       ValueType::DateTime},
      {"AssinarPDF",
       {{"p0", ValueType::String}, {"p1", ValueType::String}, {"p2", ValueType::String}},
       ValueType::String},
      {"RemoverCertificadoContaServico", {{"p0", ValueType::String}}, std::nullopt},
      {"ValidarSenhaCertificado",
       {{"prSerialCertificado", ValueType::String},
        {"prSenhaCertificado", ValueType::String},
        {"prMensagemErro", ValueType::String, Direction::Out}},
       ValueType::Boolean},
      {"controlaMutexMigracaoServidor", {{"p0", ValueType::Boolean}}, ValueType::Boolean},
      {"getEstaEmMigracaoAgora", {}, ValueType::Boolean},
      {"GetZoririzEvudeRezazers", {}, ValueType::JsonArray},
      {"IniciarZoririzEvudeRezazer",
       {{"p0", ValueType::Integer}, {"p1", ValueType::JsonObject}},
       std::nullopt},
      {"GetTotalNivrasConectadosEFecha", {}, ValueType::Integer},
      {"GetTotalNivrasConectados", {}, ValueType::Integer},
      {"GetTotalNivraEXEConectados", {}, ValueType::Integer},
      {"GetTotalUsersConectados", {}, ValueType::Integer},
      {"getConexoesAtivas", {}, ValueType::Integer},
      {"getQuantidadeConexoesAtivasBancoServidor", {}, ValueType::Integer},
      {"getTempoDesdeUltimaConexao", {{"p0", ValueType::Boolean}}, ValueType::DateTime},
      {"setUsuarioLoginNivra", {{"p0", ValueType::String}, {"p1", ValueType::Boolean}}, std::nullopt},
      {"GetCaminhoBancoDados", {}, ValueType::String},
      {"GetCaminhoModulos", {}, ValueType::String},
      {"GetTUPDATEbdSituacao", {}, ValueType::String},
      {"GetTUPDATEbdSituacaoDesde", {}, ValueType::DateTime},
      {"GetNaoEntraNivraHDSemEspacoMB", {}, ValueType::Integer},
      {"getTamanhoBanco", {}, ValueType::Integer},
      {"getEspacoHD", {}, ValueType::Integer},
      {"checkNecessitaEspacoLivreTempFB", {}, ValueType::JsonObject},
      {"getVersaoFirebird", {}, ValueType::String},
      {"getConfigFirebirdConf", {{"p0", ValueType::String}}, ValueType::String},
      {"GetVersaoBancoNivra", {}, ValueType::Integer},
      {"EhDiretorioAcessivelNoServidor", {{"p0", ValueType::String}}, ValueType::Integer},
      {"EhDiretorioAcessivelNoServidorMsg", {{"p0", ValueType::String}}, ValueType::String},
      {"getPossuiGBPluginInstalado_Servidor", {}, ValueType::Boolean},
      {"getPossuiDEPAtiva_Servidor", {}, ValueType::Boolean},
      {"getGerenciadorZYNRodando", {}, ValueType::Boolean},
      {"UpdateZYN_exe_Rodando", {}, ValueType::Boolean},
      {"UpdateZYN_Atualizar", {}, std::nullopt},
      {"getUpdateZYN_Atualizar", {}, ValueType::Boolean},
      {"getUpdateZYN_Atualizar_ComOpcoes", {{"p0", ValueType::String}}, ValueType::Boolean},
      {"ReiniciarTabelasTemporarias", {{"p0", ValueType::Boolean}}, std::nullopt},
      {"RefazTabelaTExportacao_Sped", {}, std::nullopt},
      {"AtualizaPesquisaTela", {}, std::nullopt},
      {"CreateExternalFile", {{"p0", ValueType::String}}, ValueType::String},
      {"listaArquivosEnvioZYNDisponiveis", {}, ValueType::JsonArray},
      {"enviaArquivoBancoZYN", {{"p0", ValueType::String}}, std::nullopt},
      {"habilitaEnvioDadosRecursosZYN", {}, ValueType::String},
      {"getEmpresaPossuiMovimento", {{"p0", ValueType::Integer}}, ValueType::Boolean},
      {"getDadosSistemaServidor", {}, ValueType::JsonObject},
      {"setContaProcesso", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, std::nullopt},
      {"notificarReinicio", {}, std::nullopt},
      {"getPossuiPushInstalado", {}, ValueType::Boolean},
      {"getPushMessage", {}, ValueType::String},
      {"getPushRodando", {}, ValueType::Boolean},
      {"IniciarProcessoPush", {{"p0", ValueType::Integer}, {"p1", ValueType::JsonObject}}, std::nullopt},
      {"GetPersonalizacao", {}, ValueType::String},
      {"GetTipoPersonalizacao", {}, ValueType::Integer},
      {"GetBrasaoPersonalizacao", {}, ValueType::Integer},
      {"IsVezuVeriv", {}, ValueType::Boolean},
      {"Wallpaper",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Boolean}},
       ValueType::JsonArray},
      {"WallpaperStream",
       {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}, {"p2", ValueType::Boolean}},
       ValueType::JsonArray},
      {"WallpaperPos", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::Integer},
      {"WallpaperUpdate", {}, ValueType::DateTime},
      {"WallpaperHash", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::String},
      {"SeloHash", {{"p0", ValueType::Integer}, {"p1", ValueType::Integer}}, ValueType::String},
      {"SplashScreen", {}, ValueType::JsonArray},
      {"SplashScreenSelo", {}, ValueType::JsonArray},
      {"UploadAviso",
       {{"p0", ValueType::String},
        {"p1", ValueType::String},
        {"p2", ValueType::DateTime},
        {"p3", ValueType::String},
        {"p4", ValueType::String}},
       std::nullopt},
      {"DownloadAvisoDir", {}, ValueType::JsonArray},
      {"ListAvisos",
       {{"p0", ValueType::String},
        {"p1", ValueType::DateTime},
        {"p2", ValueType::String},
        {"p3", ValueType::String}},
       ValueType::JsonArray},
      {"UploadFAQ",
       {{"p0", ValueType::String}, {"p1", ValueType::String}, {"p2", ValueType::String}},
       std::nullopt},
      {"UpdateFAQ", {{"p0", ValueType::String}}, std::nullopt},
      {"UploadTVJSon", {{"p0", ValueType::String}}, std::nullopt},
      {"RestartBridgeZYN", {{"p0", ValueType::String}}, std::nullopt},
      {"DeleteFileBridgeZYN", {{"p0", ValueType::String}}, std::nullopt},
      {"RefreshBridgeZYN", {}, std::nullopt},
      {"rodaAgoraNoticias", {}, std::nullopt},
      {"ExecuteEnvioDashBoard", {{"p0", ValueType::Integer}}, std::nullopt},
      {"ExecuteEnvioExclusaoDashBoard",
       {{"p0", ValueType::Integer}, {"p1", ValueType::String}},
       std::nullopt},
      {"GetImpostosEnviadosDashboard", {}, ValueType::JsonArray},
      {"GetFaturamentosEnviadosDashboard", {{"p0", ValueType::JsonArray}}, ValueType::JsonArray},
      {"IniciaTransacaoCommandText",
       {{"prConnection", ValueType::JsonValue}, {"prMutex", ValueType::JsonValue}},
       std::nullopt},
      {"FinalizaTransacaoCommandText",
       {{"prConnection", ValueType::JsonValue}, {"prMutex", ValueType::JsonValue}},
       std::nullopt},
      {"ExecuteCommandText",
       {{"prSql", ValueType::String},
        {"prExecute", ValueType::Boolean},
        {"prLock", ValueType::Boolean},
        {"prConnection", ValueType::JsonValue},
        {"prMutex", ValueType::JsonValue}},
       ValueType::JsonValue},
      {"CreateNewConnectionQuery", {}, ValueType::JsonValue},
      {"ExecuteNewConnectionCommandText",
       {{"prSQLConnection", ValueType::JsonValue},
        {"prSQL", ValueType::String},
        {"prExecute", ValueType::Boolean}},
       ValueType::JsonValue},
      {"GerarExternalFile",
       {{"prIDImportacao", ValueType::Integer}, {"prArquivo", ValueType::JsonArray}},
       ValueType::Boolean},
      {"ApagarExternalFile", {{"p0", ValueType::Integer}}, std::nullopt},
      {"getPIDServidorZYN", {}, ValueType::Integer},
      {"GetCodigoPersonalizacao", {}, ValueType::String},
      {"GetCodigoPersonalizacaoInt", {}, ValueType::Integer},
  };
  // The reference stays valid until program exit, so callers may keep it.
  return metodos;
}

// Type information for validation: one entry per method, in the same order as the table above.
const ProxyClassInfo& TZYNMetodosClient::classInfo() {
  // Spelled out as literals rather than built with infoDaTabela. Parameters of kind JsonValue in
  // the table appear here as TObject, TSQLConnectionZYN or TCriticalSection, results of that kind
  // as TSQLQueryZYN or TSQLConnectionZYN, and the ListaDeTextos parameters as TJSONArray.
  static const ProxyClassInfo info{
      "TZYNMetodosClient",
      {
          {"SetStatusProcessoQuelt",
           {"Integer", "Integer", "Integer", "Integer", "string", "Integer"},
           std::nullopt},
          {"GetQueltProcessando", {}, "Boolean"},
          {"AdicionarInconsistenciaQuelt", {"string"}, "string"},
          {"MeuLogMessage", {"string", "Boolean"}, std::nullopt},
          {"GetFileNameLogThreadQuelt", {"string"}, "string"},
          {"getHoraReal", {}, "TDateTime"},
          {"GetServerDateTime", {}, "TDateTime"},
          {"GetCodigoAlteracoesGlobais", {}, "Integer"},
          {"UpdateCodigoAlteracoesGlobais", {}, "Integer"},
          {"GetChaveNoServidor", {"string", "string", "string", "string", "Integer"}, "Integer"},
          {"GetCodigoTerceiroEmp", {"Integer", "Integer"}, "Integer"},
          {"GetCodigoEmpresasSCP", {"Integer", "Integer"}, "Integer"},
          {"GetCodigoBem", {"Integer", "Integer"}, "Integer"},
          {"GetCodigoSocio", {"Integer", "Integer"}, "Integer"},
          {"GetChaveProduto",
           {"Integer", "Integer", "Integer", "Integer", "Integer", "string", "string", "string", "string",
            "Boolean", "Boolean", "Boolean", "Integer"},
           "Integer"},
          {"GetChaveProdutoCadastro", {"Integer"}, "Integer"},
          {"GetCodigoTerceiro", {"Integer"}, "Integer"},
          {"GetCodigoPlanoTroca", {"Integer"}, "Integer"},
          {"GetCodigoPlanoTrocaCFOP", {"Integer"}, "Integer"},
          {"GetCodigoPlanoTrocaContabil", {"Integer"}, "Integer"},
          {"GetConta", {"Integer"}, "Integer"},
          {"GetOrdem_DARF", {"Integer", "Integer", "Integer", "Integer", "Integer"}, "Integer"},
          {"GetChave_Darf", {"Integer"}, "Integer"},
          {"GetChavePgto_Darf", {"Integer", "Integer"}, "Integer"},
          {"GetCodigoPagamento_DARF",
           {"Integer", "Integer", "Integer", "Integer", "Integer", "Integer"},
           "Integer"},
          {"GetCodigo_UnidadeMedida", {"Integer", "Integer"}, "Integer"},
          {"GetCodigo_UnidadeMedida_Integracao", {"TJSONArray"}, "TJSONObject"},
          {"GetCodigoFatConv", {"Integer", "Integer", "Integer"}, "Integer"},
          {"GetCodigo_CadCertificado", {"Integer", "Integer"}, "Integer"},
          {"GetCodigoPlanoTrocaContabilizacao", {"Integer"}, "Integer"},
          {"GetCodigoSelecaoContas", {"Integer"}, "Integer"},
          {"GetCodigoComplementoHistVinculo", {"Integer"}, "Integer"},
          {"GetChave_ReqLivros", {"Integer"}, "Integer"},
          {"GetOrdem_ReqLivrosItens", {"Integer", "Integer"}, "Integer"},
          {"GetChaveContratoImobiliario", {"Integer", "Integer", "Integer"}, "Integer"},
          {"GetChaveProcesso", {"Integer", "Integer"}, "Integer"},
          {"getChaveGeradorRelatorio", {}, "Integer"},
          {"GetCodigoInconsistencia", {"Integer"}, "Integer"},
          {"GetChave_VEF_BASE_TPLAIMPE115", {"Integer", "Integer"}, "Integer"},
          {"GetChave_VEF_BASE_TPLANOCONFSN", {"Integer", "Integer"}, "Integer"},
          {"GetChave_VEF_BASE_TCONFGIAST", {"Integer", "Integer"}, "Integer"},
          {"GetChave_VEF_BASE_TPLANOCAT42SP", {"Integer", "Integer"}, "Integer"},
          {"GetChave_VEF_BASE_TCONFDECLANRJ", {"Integer", "Integer"}, "Integer"},
          {"GetChave_VEF_BASE_TPLACONFADRCST", {"Integer", "Integer"}, "Integer"},
          {"GetChave_VEF_BASE_TPLANOCCAUTOMATICO", {"Integer", "Integer"}, "Integer"},
          {"GetChave_EXPORTACAO_ITEMSTELA_CONFIG", {"Integer", "string"}, "Integer"},
          {"GetChave_VEF_BASE_TPLANOSIMPORTACAO", {"Integer", "Integer"}, "Integer"},
          {"GetChave_PARCELAIMPOSTOPGTO", {"Integer", "Integer", "Integer", "Integer", "Integer"}, "Integer"},
          {"getChaveBlocoNotas", {}, "Integer"},
          {"GetChaveVincProcessoConci", {"Integer", "Integer", "Integer", "Integer"}, "Integer"},
          {"Executa_Script", {"TJSONArray", "Integer", "Boolean", "string"}, "string"},
          {"Executa_Script_ImportacaoConcorrentes", {"TJSONArray"}, "string"},
          {"Executa_Script_Asyncrono", {"TJSONArray"}, "string"},
          {"Executa_Script_AsynchronoList", {"TJSONArray", "string"}, std::nullopt},
          {"Executa_Confirmando", {"TJSONArray"}, "TJSONArray"},
          {"Executa_Delete", {"TJSONArray"}, "TJSONArray"},
          {"Executa_Script_TextBlobField", {"string", "string", "TJSONArray"}, "string"},
          {"ExecutaScriptTrans", {"TJSONArray", "string"}, "string"},
          {"ExecutaScriptTrans_StartTransaction", {}, std::nullopt},
          {"ExecutaScriptTrans_Commit", {}, std::nullopt},
          {"ExecutaScriptTrans_Rollback", {}, std::nullopt},
          {"OnTerminateExecThread", {"TObject"}, std::nullopt},
          {"ExecutaScriptImportacaoHugefile", {"TJSONObject"}, std::nullopt},
          {"executaScriptInsertInto", {"string", "string", "string"}, std::nullopt},
          {"ExecutaAtualizacaoTabelasPeloPush", {"string"}, "string"},
          {"UpdateTemporaryTable", {"string"}, std::nullopt},
          {"GetDAOSearch", {"string"}, "TJSONArray"},
          {"GetDadosCadastrais", {"string", "string", "TJSONArray"}, "TJSONArray"},
          {"Executa_UpdateContaLine",
           {"Integer", "Integer", "string", "Integer", "Integer", "Integer", "Integer", "Integer", "string",
            "TJSONArray"},
           "string"},
          {"Executa_UpdateContaLineVariosCampos", {"TJSONObject"}, "string"},
          {"AfterExecuta_UpdateContaLineVariosCampos", {"TJSONObject", "TJSONArray"}, "string"},
          {"ImportacaoConcorrentes", {}, "string"},
          {"GetID_Terminal", {}, "Integer"},
          {"pVincularProduto", {"Integer", "Integer"}, std::nullopt},
          {"pVincularFatorConversao", {"Integer", "Integer"}, std::nullopt},
          {"pVincularParticipante", {"Integer", "Integer"}, std::nullopt},
          {"SetInconsistenciaNCM", {"Integer"}, std::nullopt},
          {"SetInconsistenciaCadPro_Part", {"Integer"}, std::nullopt},
          {"SetCommitCadPro_Part", {"Integer"}, std::nullopt},
          {"GetListaFatConv", {}, "TJSONArray"},
          {"SetImportacaoSistemasOrvel", {}, std::nullopt},
          {"SetDropTablesImport", {"string"}, std::nullopt},
          {"AtualizarDadosDao",
           {"TJSONObject", "Boolean", "Integer", "Integer", "Integer", "Integer", "Boolean", "TJSONArray",
            "TJSONArray", "TJSONArray"},
           "TJSONArray"},
          {"AtualizarDadosFatorConversaoDao", {"TJSONObject", "Integer", "Integer", "Integer"}, "TJSONArray"},
          {"GetRegistrosInconsistentesProduto", {"TJSONObject"}, "TJSONObject"},
          {"GetVinculaProdutosImportacao", {"TJSONObject", "Boolean"}, "TJSONObject"},
          {"GetVinculaFatorConversaoLancamentoProdutosImportacao", {"TJSONObject"}, "TJSONObject"},
          {"GetVinculaProdImpString", {"TJSONObject"}, "string"},
          {"GetSiglaUfTerImp", {"Integer"}, "string"},
          {"GetVinculaParticipantesImportacao", {"TJSONObject"}, "TJSONObject"},
          {"GetParticipanteTmp", {"Integer"}, "TJSONObject"},
          {"GetParticipanteIsValido", {"Integer", "Integer", "string"}, "TJSONObject"},
          {"GetParticipanteIsInconsistente", {"Integer", "Integer"}, "Boolean"},
          {"GetSessaoLancHugeFile", {}, "Integer"},
          {"getExisteProPart", {"TJSONObject"}, "TJSONObject"},
          {"getJSonCNPJParticipantes", {"Integer"}, "string"},
          {"setCompetenciaImportacaoProdutos", {"Integer", "string"}, std::nullopt},
          {"AddBloqueio_CentralConciliacoes",
           {"Integer", "Integer", "TDateTime", "Integer", "Integer"},
           std::nullopt},
          {"RemoveBloqueio_CentralConciliacoes",
           {"Integer", "Integer", "TDateTime", "Integer"},
           std::nullopt},
          {"VerifyBloqueio_CentralConciliacoes", {"Integer", "Integer", "TDateTime", "Integer"}, "Integer"},
          {"AddBloqueioInicioContabilizacao", {"Integer", "Integer", "Integer"}, "Boolean"},
          {"VerifyBloqueioInicioContabilizacao", {"Integer", "Integer", "Integer"}, "Boolean"},
          {"RemoveBloqueioInicioContabilizacao", {"Integer", "Integer", "Integer"}, std::nullopt},
          {"AddBloqueioInicioApuracao", {"Integer", "Integer", "string", "Integer"}, "string"},
          {"RemoveBloqueioInicioApuracao", {"Integer", "Integer", "Integer"}, std::nullopt},
          {"GetListaCertificadosServidor", {}, "string"},
          {"GetListaCertificadosServidor_JSON", {"Boolean"}, "TJSONArray"},
          {"CheckCertificado", {"string", "string"}, "TJSONObject"},
          {"GetInfoCertificadoPorNome", {"string"}, "string"},
          {"GetInfoPrimeiroCertificadoPorNome", {"string"}, "string"},
          {"GetDataValidadeCertificado", {"Integer", "Integer"}, "TDateTime"},
          {"AssinarPDF", {"string", "string", "string"}, "string"},
          {"RemoverCertificadoContaServico", {"string"}, std::nullopt},
          {"ValidarSenhaCertificado", {"string", "string", "string"}, "Boolean"},
          {"controlaMutexMigracaoServidor", {"Boolean"}, "Boolean"},
          {"getEstaEmMigracaoAgora", {}, "Boolean"},
          {"GetZoririzEvudeRezazers", {}, "TJSONArray"},
          {"IniciarZoririzEvudeRezazer", {"Integer", "TJSONObject"}, std::nullopt},
          {"GetTotalNivrasConectadosEFecha", {}, "Integer"},
          {"GetTotalNivrasConectados", {}, "Integer"},
          {"GetTotalNivraEXEConectados", {}, "Integer"},
          {"GetTotalUsersConectados", {}, "Integer"},
          {"getConexoesAtivas", {}, "Integer"},
          {"getQuantidadeConexoesAtivasBancoServidor", {}, "Integer"},
          {"getTempoDesdeUltimaConexao", {"Boolean"}, "TDateTime"},
          {"setUsuarioLoginNivra", {"string", "Boolean"}, std::nullopt},
          {"GetCaminhoBancoDados", {}, "string"},
          {"GetCaminhoModulos", {}, "string"},
          {"GetTUPDATEbdSituacao", {}, "string"},
          {"GetTUPDATEbdSituacaoDesde", {}, "TDateTime"},
          {"GetNaoEntraNivraHDSemEspacoMB", {}, "Integer"},
          {"getTamanhoBanco", {}, "Integer"},
          {"getEspacoHD", {}, "Integer"},
          {"checkNecessitaEspacoLivreTempFB", {}, "TJSONObject"},
          {"getVersaoFirebird", {}, "string"},
          {"getConfigFirebirdConf", {"string"}, "string"},
          {"GetVersaoBancoNivra", {}, "Integer"},
          {"EhDiretorioAcessivelNoServidor", {"string"}, "Integer"},
          {"EhDiretorioAcessivelNoServidorMsg", {"string"}, "string"},
          {"getPossuiGBPluginInstalado_Servidor", {}, "Boolean"},
          {"getPossuiDEPAtiva_Servidor", {}, "Boolean"},
          {"getGerenciadorZYNRodando", {}, "Boolean"},
          {"UpdateZYN_exe_Rodando", {}, "Boolean"},
          {"UpdateZYN_Atualizar", {}, std::nullopt},
          {"getUpdateZYN_Atualizar", {}, "Boolean"},
          {"getUpdateZYN_Atualizar_ComOpcoes", {"string"}, "Boolean"},
          {"ReiniciarTabelasTemporarias", {"Boolean"}, std::nullopt},
          {"RefazTabelaTExportacao_Sped", {}, std::nullopt},
          {"AtualizaPesquisaTela", {}, std::nullopt},
          {"CreateExternalFile", {"string"}, "string"},
          {"listaArquivosEnvioZYNDisponiveis", {}, "TJSONArray"},
          {"enviaArquivoBancoZYN", {"string"}, std::nullopt},
          {"habilitaEnvioDadosRecursosZYN", {}, "string"},
          {"getEmpresaPossuiMovimento", {"Integer"}, "Boolean"},
          {"getDadosSistemaServidor", {}, "TJSONObject"},
          {"setContaProcesso", {"Integer", "Integer"}, std::nullopt},
          {"notificarReinicio", {}, std::nullopt},
          {"getPossuiPushInstalado", {}, "Boolean"},
          {"getPushMessage", {}, "string"},
          {"getPushRodando", {}, "Boolean"},
          {"IniciarProcessoPush", {"Integer", "TJSONObject"}, std::nullopt},
          {"GetPersonalizacao", {}, "string"},
          {"GetTipoPersonalizacao", {}, "Integer"},
          {"GetBrasaoPersonalizacao", {}, "Integer"},
          {"IsVezuVeriv", {}, "Boolean"},
          {"Wallpaper", {"Integer", "Integer", "Boolean"}, "TJSONArray"},
          {"WallpaperStream", {"Integer", "Integer", "Boolean"}, "TJSONArray"},
          {"WallpaperPos", {"Integer", "Integer"}, "Integer"},
          {"WallpaperUpdate", {}, "TDateTime"},
          {"WallpaperHash", {"Integer", "Integer"}, "string"},
          {"SeloHash", {"Integer", "Integer"}, "string"},
          {"SplashScreen", {}, "TJSONArray"},
          {"SplashScreenSelo", {}, "TJSONArray"},
          {"UploadAviso", {"string", "string", "TDateTime", "string", "string"}, std::nullopt},
          {"DownloadAvisoDir", {}, "TJSONArray"},
          {"ListAvisos", {"string", "TDateTime", "string", "string"}, "TJSONArray"},
          {"UploadFAQ", {"string", "string", "string"}, std::nullopt},
          {"UpdateFAQ", {"string"}, std::nullopt},
          {"UploadTVJSon", {"string"}, std::nullopt},
          {"RestartBridgeZYN", {"string"}, std::nullopt},
          {"DeleteFileBridgeZYN", {"string"}, std::nullopt},
          {"RefreshBridgeZYN", {}, std::nullopt},
          {"rodaAgoraNoticias", {}, std::nullopt},
          {"ExecuteEnvioDashBoard", {"Integer"}, std::nullopt},
          {"ExecuteEnvioExclusaoDashBoard", {"Integer", "string"}, std::nullopt},
          {"GetImpostosEnviadosDashboard", {}, "TJSONArray"},
          {"GetFaturamentosEnviadosDashboard", {"TJSONArray"}, "TJSONArray"},
          {"IniciaTransacaoCommandText", {"TSQLConnectionZYN", "TCriticalSection"}, std::nullopt},
          {"FinalizaTransacaoCommandText", {"TSQLConnectionZYN", "TCriticalSection"}, std::nullopt},
          {"ExecuteCommandText",
           {"string", "Boolean", "Boolean", "TSQLConnectionZYN", "TCriticalSection"},
           "TSQLQueryZYN"},
          {"CreateNewConnectionQuery", {}, "TSQLConnectionZYN"},
          {"ExecuteNewConnectionCommandText", {"TSQLConnectionZYN", "string", "Boolean"}, "TSQLQueryZYN"},
          {"GerarExternalFile", {"Integer", "TJSONArray"}, "Boolean"},
          {"ApagarExternalFile", {"Integer"}, std::nullopt},
          {"getPIDServidorZYN", {}, "Integer"},
          {"GetCodigoPersonalizacao", {}, "string"},
          {"GetCodigoPersonalizacaoInt", {}, "Integer"},
      }};
  return info;
}

// Six IN values at ordinals 0 to 5 and no result: executeUpdate sends six values and expects an
// answer of zero values, raising EProtocolError for any other count.
void TZYNMetodosClient::SetStatusProcessoQuelt(int32_t prCodAgendamento, int32_t prCodPlanoQuelt,
                                               int32_t prCodEmp, int32_t prOrdemAgendamento,
                                               const std::string& prMessage, int32_t prStatus) {
  // parameter() raises std::out_of_range on an unprepared command, whose list is empty, so the
  // command returned here must already be prepared for the setters below to work.
  ServerMethodCommand& c = command("TZYNMetodos.SetStatusProcessoQuelt");
  c.parameter(0).setInt32(prCodAgendamento);
  c.parameter(1).setInt32(prCodPlanoQuelt);
  c.parameter(2).setInt32(prCodEmp);
  c.parameter(3).setInt32(prOrdemAgendamento);
  c.parameter(4).setWideString(prMessage);
  c.parameter(5).setInt32(prStatus);
  // Nothing is read back: a procedure's call is complete once executeUpdate returns without
  // raising.
  c.executeUpdate();
}

// No parameters, so the Boolean result is the only entry and sits at ordinal 0.
bool TZYNMetodosClient::GetQueltProcessando() {
  ServerMethodCommand& c = command("TZYNMetodos.GetQueltProcessando");
  c.executeUpdate();
  // getBoolean decodes with rpc::decodeBoolean; an answer of another kind raises EConvertError
  // naming the result parameter as the server described it.
  return c.parameter(0).getBoolean();
}

// One text in and one text out: the result follows the single IN parameter, at ordinal 1.
std::string TZYNMetodosClient::AdicionarInconsistenciaQuelt(const std::string& prSQLInconsistencia) {
  ServerMethodCommand& c = command("TZYNMetodos.AdicionarInconsistenciaQuelt");
  c.parameter(0).setWideString(prSQLInconsistencia);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// Two IN values, a text and a Boolean, and no result, so the server's answer must hold zero
// values.
void TZYNMetodosClient::MeuLogMessage(const std::string& AMensagem, bool AExibirLogServidor) {
  ServerMethodCommand& c = command("TZYNMetodos.MeuLogMessage");
  c.parameter(0).setWideString(AMensagem);
  c.parameter(1).setBoolean(AExibirLogServidor);
  c.executeUpdate();
}

// The table names the parameter p0, but values are set by position, so only the ordinal matters;
// the result is at ordinal 1.
std::string TZYNMetodosClient::GetFileNameLogThreadQuelt(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetFileNameLogThreadQuelt");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// The TDateTime result at ordinal 0 is decoded by rpc::decodeDateTime into a LocalDateTime.
LocalDateTime TZYNMetodosClient::getHoraReal() {
  ServerMethodCommand& c = command("TZYNMetodos.getHoraReal");
  c.executeUpdate();
  return c.parameter(0).getAsDateTime();
}

// No input and one date-time answer, read from ordinal 0; exactly one value must come back.
LocalDateTime TZYNMetodosClient::GetServerDateTime() {
  ServerMethodCommand& c = command("TZYNMetodos.GetServerDateTime");
  c.executeUpdate();
  return c.parameter(0).getAsDateTime();
}

// The Integer result is read with getInt32, which decodes through rpc::decodeInteger.
int32_t TZYNMetodosClient::GetCodigoAlteracoesGlobais() {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoAlteracoesGlobais");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// Even with no parameters, executeUpdate checks the answer count: exactly one value must come back
// for ordinal 0.
int32_t TZYNMetodosClient::UpdateCodigoAlteracoesGlobais() {
  ServerMethodCommand& c = command("TZYNMetodos.UpdateCodigoAlteracoesGlobais");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// Four texts and one integer fill ordinals 0 to 4, so the result sits at ordinal 5.
int32_t TZYNMetodosClient::GetChaveNoServidor(const std::string& p0, const std::string& p1,
                                              const std::string& p2, const std::string& p3, int32_t p4) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChaveNoServidor");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setInt32(p4);
  c.executeUpdate();
  return c.parameter(5).getInt32();
}

// Two Integer IN values at ordinals 0 and 1 and the result at 2: with n parameters the result is
// at ordinal n.
int32_t TZYNMetodosClient::GetCodigoTerceiroEmp(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoTerceiroEmp");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Ordinals 0 and 1 go in and ordinal 2 comes out; two values are sent and one answer is expected.
int32_t TZYNMetodosClient::GetCodigoEmpresasSCP(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoEmpresasSCP");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// The same two-integer shape; a missing or extra answer raises EProtocolError before getInt32 is
// reached.
int32_t TZYNMetodosClient::GetCodigoBem(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoBem");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// The result at ordinal 2 is replaced on every call, since executeUpdate writes each answer into
// the non-IN parameters.
int32_t TZYNMetodosClient::GetCodigoSocio(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoSocio");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Thirteen parameters at ordinals 0 to 12, in the table's order: five integers, four texts, three
// Booleans and an integer. The result is at ordinal 13.
int32_t TZYNMetodosClient::GetChaveProduto(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                           const std::string& p5, const std::string& p6,
                                           const std::string& p7, const std::string& p8, bool p9, bool p10,
                                           bool p11, int32_t p12) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChaveProduto");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setInt32(p3);
  c.parameter(4).setInt32(p4);
  c.parameter(5).setWideString(p5);
  c.parameter(6).setWideString(p6);
  c.parameter(7).setWideString(p7);
  c.parameter(8).setWideString(p8);
  // The three flags go through setBoolean, which stores a JSON boolean, not a number.
  c.parameter(9).setBoolean(p9);
  c.parameter(10).setBoolean(p10);
  c.parameter(11).setBoolean(p11);
  c.parameter(12).setInt32(p12);
  c.executeUpdate();
  // Thirteen values are sent and one answer is expected; that answer lands at ordinal 13.
  return c.parameter(13).getInt32();
}

// One integer in at ordinal 0, the result back at ordinal 1.
int32_t TZYNMetodosClient::GetChaveProdutoCadastro(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChaveProdutoCadastro");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// A single-integer lookup: ordinal 0 is sent and ordinal 1 receives the answer.
int32_t TZYNMetodosClient::GetCodigoTerceiro(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoTerceiro");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// executeUpdate writes only non-IN parameters, so the value at ordinal 0 stays as set until the
// next call overwrites it.
int32_t TZYNMetodosClient::GetCodigoPlanoTroca(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoPlanoTroca");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// One value is sent and one answer expected; a result the integer decoder rejects raises
// EConvertError.
int32_t TZYNMetodosClient::GetCodigoPlanoTrocaCFOP(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoPlanoTrocaCFOP");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// The answer count check rejects anything but one value before ordinal 1 is read.
int32_t TZYNMetodosClient::GetCodigoPlanoTrocaContabil(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoPlanoTrocaContabil");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// One IN integer at ordinal 0; the Integer result comes back into ordinal 1.
int32_t TZYNMetodosClient::GetConta(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetConta");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// Five integers at ordinals 0 to 4, so five values go out and the result lands at ordinal 5.
int32_t TZYNMetodosClient::GetOrdem_DARF(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
  ServerMethodCommand& c = command("TZYNMetodos.GetOrdem_DARF");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setInt32(p3);
  c.parameter(4).setInt32(p4);
  c.executeUpdate();
  return c.parameter(5).getInt32();
}

// A single-integer lookup; the result is at ordinal 1, the parameter count.
int32_t TZYNMetodosClient::GetChave_Darf(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_Darf");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// Two integers in, so the result is at ordinal 2.
int32_t TZYNMetodosClient::GetChavePgto_Darf(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChavePgto_Darf");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Six integers fill ordinals 0 to 5; executeUpdate sends six values and stores the one answer at
// ordinal 6.
int32_t TZYNMetodosClient::GetCodigoPagamento_DARF(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                                   int32_t p5) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoPagamento_DARF");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setInt32(p3);
  c.parameter(4).setInt32(p4);
  c.parameter(5).setInt32(p5);
  c.executeUpdate();
  return c.parameter(6).getInt32();
}

// Two integers in at ordinals 0 and 1; the Integer answer is decoded from ordinal 2.
int32_t TZYNMetodosClient::GetCodigo_UnidadeMedida(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigo_UnidadeMedida");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// The array is taken by value and moved into the parameter, so a temporary argument is not copied.
// The object answer at ordinal 1 comes back shared or handed over depending on instanceOwner().
JsonResult TZYNMetodosClient::GetCodigo_UnidadeMedida_Integracao(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigo_UnidadeMedida_Integracao");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  // A null answer yields nullptr, not a pointer to a null value.
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Three integers in, so the result is at ordinal 3 and three values are sent.
int32_t TZYNMetodosClient::GetCodigoFatConv(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoFatConv");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
  return c.parameter(3).getInt32();
}

// Two integers in; the answer sits at ordinal 2.
int32_t TZYNMetodosClient::GetCodigo_CadCertificado(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigo_CadCertificado");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// One integer at ordinal 0, the answer at ordinal 1.
int32_t TZYNMetodosClient::GetCodigoPlanoTrocaContabilizacao(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoPlanoTrocaContabilizacao");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// One value out and one back; a wrong count raises EProtocolError naming this method's text.
int32_t TZYNMetodosClient::GetCodigoSelecaoContas(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoSelecaoContas");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// Ordinal 0 carries the single IN integer, and ordinal 1 carries the Integer result.
int32_t TZYNMetodosClient::GetCodigoComplementoHistVinculo(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoComplementoHistVinculo");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// One integer in and the result at ordinal 1, decoded by rpc::decodeInteger.
int32_t TZYNMetodosClient::GetChave_ReqLivros(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_ReqLivros");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// Two integers in, so the answer is read from ordinal 2.
int32_t TZYNMetodosClient::GetOrdem_ReqLivrosItens(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetOrdem_ReqLivrosItens");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Three integers at ordinals 0 to 2; the result follows at ordinal 3.
int32_t TZYNMetodosClient::GetChaveContratoImobiliario(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChaveContratoImobiliario");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
  return c.parameter(3).getInt32();
}

// Two integers in; the result is at ordinal 2.
int32_t TZYNMetodosClient::GetChaveProcesso(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChaveProcesso");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// No parameters: an empty argument list is sent and the single answer is read from ordinal 0.
int32_t TZYNMetodosClient::getChaveGeradorRelatorio() {
  ServerMethodCommand& c = command("TZYNMetodos.getChaveGeradorRelatorio");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// One integer in, the Integer result at ordinal 1.
int32_t TZYNMetodosClient::GetCodigoInconsistencia(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoInconsistencia");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// This and the next six methods share one shape: two integers at ordinals 0 and 1, and an integer
// result at ordinal 2.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TPLAIMPE115(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TPLAIMPE115");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Two values sent and one answer expected, read from ordinal 2.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TPLANOCONFSN(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TPLANOCONFSN");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Same two-in, one-out layout; only the method text passed to command() differs.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TCONFGIAST(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TCONFGIAST");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Two integers in; a non-integer answer raises EConvertError from getInt32.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TPLANOCAT42SP(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TPLANOCAT42SP");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Result at ordinal 2, after the two IN integers.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TCONFDECLANRJ(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TCONFDECLANRJ");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Ordinals 0 and 1 in, ordinal 2 out.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TPLACONFADRCST(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TPLACONFADRCST");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Two integers in; exactly one answer must come back for ordinal 2.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TPLANOCCAUTOMATICO(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TPLANOCCAUTOMATICO");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// An integer at ordinal 0 and a text at ordinal 1; the text is stored as a JSON string, and the
// result sits at ordinal 2.
int32_t TZYNMetodosClient::GetChave_EXPORTACAO_ITEMSTELA_CONFIG(int32_t p0, const std::string& p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_EXPORTACAO_ITEMSTELA_CONFIG");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Two integers in and the result at ordinal 2, as with the other VEF_BASE keys.
int32_t TZYNMetodosClient::GetChave_VEF_BASE_TPLANOSIMPORTACAO(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_VEF_BASE_TPLANOSIMPORTACAO");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// Five integers at ordinals 0 to 4; the result is at ordinal 5.
int32_t TZYNMetodosClient::GetChave_PARCELAIMPOSTOPGTO(int32_t p0, int32_t p1, int32_t p2, int32_t p3,
                                                       int32_t p4) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChave_PARCELAIMPOSTOPGTO");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setInt32(p3);
  c.parameter(4).setInt32(p4);
  c.executeUpdate();
  return c.parameter(5).getInt32();
}

// No input; the single Integer answer is read from ordinal 0.
int32_t TZYNMetodosClient::getChaveBlocoNotas() {
  ServerMethodCommand& c = command("TZYNMetodos.getChaveBlocoNotas");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// Four integers at ordinals 0 to 3, so the result lands at ordinal 4.
int32_t TZYNMetodosClient::GetChaveVincProcessoConci(int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
  ServerMethodCommand& c = command("TZYNMetodos.GetChaveVincProcessoConci");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setInt32(p3);
  c.executeUpdate();
  return c.parameter(4).getInt32();
}

// A JSON array, an integer, a Boolean and a text at ordinals 0 to 3; the text result is at ordinal
// 4. p0 is moved in, so passing a temporary avoids a copy.
std::string TZYNMetodosClient::Executa_Script(zyn::JsonValue p0, int32_t p1, bool p2, const std::string& p3) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_Script");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setInt32(p1);
  c.parameter(2).setBoolean(p2);
  c.parameter(3).setWideString(p3);
  c.executeUpdate();
  // getWideString decodes with rpc::decodeString; a non-text answer raises EConvertError.
  return c.parameter(4).getWideString();
}

// One JSON array in; the text answer is at ordinal 1.
std::string TZYNMetodosClient::Executa_Script_ImportacaoConcorrentes(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_Script_ImportacaoConcorrentes");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// The array is moved into ordinal 0, and the text result is read from ordinal 1.
std::string TZYNMetodosClient::Executa_Script_Asyncrono(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_Script_Asyncrono");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// A procedure with an array and a text in: two values are sent and the answer must hold none.
void TZYNMetodosClient::Executa_Script_AsynchronoList(zyn::JsonValue p0, const std::string& p1) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_Script_AsynchronoList");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
}

// An array in and an array back at ordinal 1, returned shared or handed over by instanceOwner().
JsonResult TZYNMetodosClient::Executa_Confirmando(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_Confirmando");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  // With instanceOwner() false the parameter lets go of the answer, so only the returned pointer
  // keeps it alive.
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Same shape as Executa_Confirmando: the array goes in at ordinal 0 and the answer is read from
// ordinal 1.
JsonResult TZYNMetodosClient::Executa_Delete(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_Delete");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Two texts and an array at ordinals 0 to 2; the text result sits at ordinal 3.
std::string TZYNMetodosClient::Executa_Script_TextBlobField(const std::string& p0, const std::string& p1,
                                                            zyn::JsonValue p2) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_Script_TextBlobField");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setJSONValue(std::move(p2));
  c.executeUpdate();
  return c.parameter(3).getWideString();
}

// An array and a text in; the text result is at ordinal 2.
std::string TZYNMetodosClient::ExecutaScriptTrans(zyn::JsonValue p0, const std::string& p1) {
  ServerMethodCommand& c = command("TZYNMetodos.ExecutaScriptTrans");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
  return c.parameter(2).getWideString();
}

// No parameters and no result: an empty argument list is sent and an empty answer is required.
void TZYNMetodosClient::ExecutaScriptTrans_StartTransaction() {
  ServerMethodCommand& c = command("TZYNMetodos.ExecutaScriptTrans_StartTransaction");
  c.executeUpdate();
}

// The proxy keeps no transaction state of its own; the order of start, then commit or rollback, is
// left to the caller.
void TZYNMetodosClient::ExecutaScriptTrans_Commit() {
  ServerMethodCommand& c = command("TZYNMetodos.ExecutaScriptTrans_Commit");
  c.executeUpdate();
}

// Like commit, an empty call whose answer must hold zero values.
void TZYNMetodosClient::ExecutaScriptTrans_Rollback() {
  ServerMethodCommand& c = command("TZYNMetodos.ExecutaScriptTrans_Rollback");
  c.executeUpdate();
}

// prSender is ignored: whatever the caller passes, ordinal 0 is sent as null.
void TZYNMetodosClient::OnTerminateExecThread([[maybe_unused]] const ObjetoSemForma* prSender) {
  ServerMethodCommand& c = command("TZYNMetodos.OnTerminateExecThread");
  // ObjetoSemForma has no wire form, so null is the only value this parameter carries.
  c.parameter(0).setNull();
  c.executeUpdate();
}

// One JSON object in and no result; the answer must be empty.
void TZYNMetodosClient::ExecutaScriptImportacaoHugefile(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.ExecutaScriptImportacaoHugefile");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
}

// Three texts at ordinals 0 to 2 and no result.
void TZYNMetodosClient::executaScriptInsertInto(const std::string& p0, const std::string& p1,
                                                const std::string& p2) {
  ServerMethodCommand& c = command("TZYNMetodos.executaScriptInsertInto");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
}

// One text in, one text out at ordinal 1.
std::string TZYNMetodosClient::ExecutaAtualizacaoTabelasPeloPush(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.ExecutaAtualizacaoTabelasPeloPush");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// One text in; as a procedure it expects zero answer values.
void TZYNMetodosClient::UpdateTemporaryTable(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.UpdateTemporaryTable");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// A text in at ordinal 0; the array answer at ordinal 1 comes back as a JsonResult, or nullptr if
// the server sent null.
JsonResult TZYNMetodosClient::GetDAOSearch(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetDAOSearch");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Two texts and an array at ordinals 0 to 2; the array answer is at ordinal 3.
JsonResult TZYNMetodosClient::GetDadosCadastrais(const std::string& p0, const std::string& p1,
                                                 zyn::JsonValue p2) {
  ServerMethodCommand& c = command("TZYNMetodos.GetDadosCadastrais");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setJSONValue(std::move(p2));
  c.executeUpdate();
  return c.parameter(3).getJSONValue(instanceOwner());
}

// Ten parameters at ordinals 0 to 9, in the order of the table's entry; the text result is at
// ordinal 10.
std::string TZYNMetodosClient::Executa_UpdateContaLine(int32_t prPlano, int32_t prChave,
                                                       const std::string& prCampo, int32_t prValorNovo,
                                                       int32_t prValorAnt, int32_t prDeb, int32_t prCred,
                                                       int32_t prHist, const std::string& prClassiNatPrazo,
                                                       zyn::JsonValue prListaClassficacoes) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_UpdateContaLine");
  c.parameter(0).setInt32(prPlano);
  c.parameter(1).setInt32(prChave);
  c.parameter(2).setWideString(prCampo);
  c.parameter(3).setInt32(prValorNovo);
  c.parameter(4).setInt32(prValorAnt);
  c.parameter(5).setInt32(prDeb);
  c.parameter(6).setInt32(prCred);
  c.parameter(7).setInt32(prHist);
  c.parameter(8).setWideString(prClassiNatPrazo);
  // The last IN value is a JSON array, moved into ordinal 9.
  c.parameter(9).setJSONValue(std::move(prListaClassficacoes));
  c.executeUpdate();
  // Ten values are sent and one answer is expected, placed at ordinal 10.
  return c.parameter(10).getWideString();
}

// A JSON object in; the text result is at ordinal 1.
std::string TZYNMetodosClient::Executa_UpdateContaLineVariosCampos(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.Executa_UpdateContaLineVariosCampos");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// An object at ordinal 0 and a list of texts at ordinal 1; the text result is at ordinal 2.
std::string TZYNMetodosClient::AfterExecuta_UpdateContaLineVariosCampos(zyn::JsonValue prParametros,
                                                                        ListaDeTextos prListaSQL) {
  ServerMethodCommand& c = command("TZYNMetodos.AfterExecuta_UpdateContaLineVariosCampos");
  c.parameter(0).setJSONValue(std::move(prParametros));
  // A list given as none is sent as null; an empty list is sent as an empty array.
  defineListaDeTextos(c.parameter(1), prListaSQL);
  c.executeUpdate();
  return c.parameter(2).getWideString();
}

// No input; the text answer is read from ordinal 0.
std::string TZYNMetodosClient::ImportacaoConcorrentes() {
  ServerMethodCommand& c = command("TZYNMetodos.ImportacaoConcorrentes");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// No input; the Integer answer is at ordinal 0.
int32_t TZYNMetodosClient::GetID_Terminal() {
  ServerMethodCommand& c = command("TZYNMetodos.GetID_Terminal");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// Two integers in and no result, so two values are sent and zero answers are required.
void TZYNMetodosClient::pVincularProduto(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.pVincularProduto");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
}

// Same two-integer procedure shape; an answer holding any value raises EProtocolError.
void TZYNMetodosClient::pVincularFatorConversao(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.pVincularFatorConversao");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
}

// Two integers at ordinals 0 and 1, nothing read back.
void TZYNMetodosClient::pVincularParticipante(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.pVincularParticipante");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
}

// One integer in; a procedure, so the answer must be empty.
void TZYNMetodosClient::SetInconsistenciaNCM(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.SetInconsistenciaNCM");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
}

// A single IN integer and no result.
void TZYNMetodosClient::SetInconsistenciaCadPro_Part(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.SetInconsistenciaCadPro_Part");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
}

// One integer sent, zero answers expected.
void TZYNMetodosClient::SetCommitCadPro_Part(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.SetCommitCadPro_Part");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
}

// No input; the array answer at ordinal 0 is returned shared or handed over by instanceOwner().
JsonResult TZYNMetodosClient::GetListaFatConv() {
  ServerMethodCommand& c = command("TZYNMetodos.GetListaFatConv");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// An empty call: no values are sent and none are expected back.
void TZYNMetodosClient::SetImportacaoSistemasOrvel() {
  ServerMethodCommand& c = command("TZYNMetodos.SetImportacaoSistemasOrvel");
  c.executeUpdate();
}

// One text in, no result.
void TZYNMetodosClient::SetDropTablesImport(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.SetDropTablesImport");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Nine IN values at ordinals 0 to 8, prCacheEntrada as INOUT at ordinal 9, and the result at
// ordinal 10. That sends ten values and expects two answers: answer 0 goes to ordinal 9 and answer
// 1 to ordinal 10.
JsonResult TZYNMetodosClient::AtualizarDadosDao(zyn::JsonValue prValue, bool prTudoSaida, int32_t prSessao,
                                                int32_t prSessaoTer, int32_t prCodEmp, int32_t prOrigem,
                                                bool prVer_ent_sai, ListaDeTextos prCacheEmp,
                                                ListaDeTextos prCacheTemp, ListaDeTextos& prCacheEntrada) {
  ServerMethodCommand& c = command("TZYNMetodos.AtualizarDadosDao");
  c.parameter(0).setJSONValue(std::move(prValue));
  c.parameter(1).setBoolean(prTudoSaida);
  c.parameter(2).setInt32(prSessao);
  c.parameter(3).setInt32(prSessaoTer);
  c.parameter(4).setInt32(prCodEmp);
  c.parameter(5).setInt32(prOrigem);
  c.parameter(6).setBoolean(prVer_ent_sai);
  defineListaDeTextos(c.parameter(7), prCacheEmp);
  defineListaDeTextos(c.parameter(8), prCacheTemp);
  // The INOUT list is sent like the IN lists; none is sent as null.
  defineListaDeTextos(c.parameter(9), prCacheEntrada);
  c.executeUpdate();
  // The answered list replaces the caller's: null becomes none, and a value that is not an array
  // raises EConvertError after the call has already run, leaving the result unread.
  prCacheEntrada = leListaDeTextos(c.parameter(9));
  // The result is read after the INOUT list, so a conversion error on the list skips it.
  return c.parameter(10).getJSONValue(instanceOwner());
}

// An object and three integers at ordinals 0 to 3; the array answer is at ordinal 4.
JsonResult TZYNMetodosClient::AtualizarDadosFatorConversaoDao(zyn::JsonValue p0, int32_t p1, int32_t p2,
                                                              int32_t p3) {
  ServerMethodCommand& c = command("TZYNMetodos.AtualizarDadosFatorConversaoDao");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.parameter(3).setInt32(p3);
  c.executeUpdate();
  return c.parameter(4).getJSONValue(instanceOwner());
}

// An object in and an object back at ordinal 1, or nullptr when the answer is null.
JsonResult TZYNMetodosClient::GetRegistrosInconsistentesProduto(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetRegistrosInconsistentesProduto");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// An object and a Boolean in; the object answer is at ordinal 2.
JsonResult TZYNMetodosClient::GetVinculaProdutosImportacao(zyn::JsonValue p0, bool p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetVinculaProdutosImportacao");
  c.parameter(0).setJSONValue(std::move(p0));
  c.parameter(1).setBoolean(p1);
  c.executeUpdate();
  return c.parameter(2).getJSONValue(instanceOwner());
}

// An object in; the object answer at ordinal 1 is returned shared or handed over by
// instanceOwner().
JsonResult TZYNMetodosClient::GetVinculaFatorConversaoLancamentoProdutosImportacao(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetVinculaFatorConversaoLancamentoProdutosImportacao");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// An object in, but a text result at ordinal 1, read with getWideString.
std::string TZYNMetodosClient::GetVinculaProdImpString(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetVinculaProdImpString");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// One integer in, a text answer at ordinal 1.
std::string TZYNMetodosClient::GetSiglaUfTerImp(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetSiglaUfTerImp");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// An object in and an object back at ordinal 1.
JsonResult TZYNMetodosClient::GetVinculaParticipantesImportacao(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetVinculaParticipantesImportacao");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// One integer in; the object answer at ordinal 1 may come back as nullptr for a null answer.
JsonResult TZYNMetodosClient::GetParticipanteTmp(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetParticipanteTmp");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Two integers and a text at ordinals 0 to 2; the object answer is at ordinal 3.
JsonResult TZYNMetodosClient::GetParticipanteIsValido(int32_t p0, int32_t p1, const std::string& p2) {
  ServerMethodCommand& c = command("TZYNMetodos.GetParticipanteIsValido");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
  return c.parameter(3).getJSONValue(instanceOwner());
}

// Two integers in; the Boolean answer is at ordinal 2.
bool TZYNMetodosClient::GetParticipanteIsInconsistente(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetParticipanteIsInconsistente");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getBoolean();
}

// No input; the Integer answer is at ordinal 0.
int32_t TZYNMetodosClient::GetSessaoLancHugeFile() {
  ServerMethodCommand& c = command("TZYNMetodos.GetSessaoLancHugeFile");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// An object in, an object answer at ordinal 1.
JsonResult TZYNMetodosClient::getExisteProPart(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.getExisteProPart");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// An integer in; the answer at ordinal 1 is read as text, not parsed as JSON.
std::string TZYNMetodosClient::getJSonCNPJParticipantes(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.getJSonCNPJParticipantes");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// An integer and a text in; no result, so the answer must be empty.
void TZYNMetodosClient::setCompetenciaImportacaoProdutos(int32_t p0, const std::string& p1) {
  ServerMethodCommand& c = command("TZYNMetodos.setCompetenciaImportacaoProdutos");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
}

// Five IN values with a date-time at ordinal 2, encoded by rpc::encodeDateTime; no result.
void TZYNMetodosClient::AddBloqueio_CentralConciliacoes(int32_t p0, int32_t p1, LocalDateTime p2, int32_t p3,
                                                        int32_t p4) {
  ServerMethodCommand& c = command("TZYNMetodos.AddBloqueio_CentralConciliacoes");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setAsDateTime(p2);
  c.parameter(3).setInt32(p3);
  c.parameter(4).setInt32(p4);
  c.executeUpdate();
}

// Four IN values, the date-time again at ordinal 2; a procedure expecting zero answer values.
void TZYNMetodosClient::RemoveBloqueio_CentralConciliacoes(int32_t p0, int32_t p1, LocalDateTime p2,
                                                           int32_t p3) {
  ServerMethodCommand& c = command("TZYNMetodos.RemoveBloqueio_CentralConciliacoes");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setAsDateTime(p2);
  c.parameter(3).setInt32(p3);
  c.executeUpdate();
}

// The same four inputs as RemoveBloqueio_CentralConciliacoes, with an Integer result at ordinal 4.
int32_t TZYNMetodosClient::VerifyBloqueio_CentralConciliacoes(int32_t p0, int32_t p1, LocalDateTime p2,
                                                              int32_t p3) {
  ServerMethodCommand& c = command("TZYNMetodos.VerifyBloqueio_CentralConciliacoes");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setAsDateTime(p2);
  c.parameter(3).setInt32(p3);
  c.executeUpdate();
  return c.parameter(4).getInt32();
}

// Three integers in; the Boolean answer is at ordinal 3.
bool TZYNMetodosClient::AddBloqueioInicioContabilizacao(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TZYNMetodos.AddBloqueioInicioContabilizacao");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
  return c.parameter(3).getBoolean();
}

// The same three-integer input as the add call; the Boolean result is at ordinal 3.
bool TZYNMetodosClient::VerifyBloqueioInicioContabilizacao(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TZYNMetodos.VerifyBloqueioInicioContabilizacao");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
  return c.parameter(3).getBoolean();
}

// Three integers in and no result.
void TZYNMetodosClient::RemoveBloqueioInicioContabilizacao(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TZYNMetodos.RemoveBloqueioInicioContabilizacao");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
}

// Two integers, a text and an integer at ordinals 0 to 3; the text result is at ordinal 4.
std::string TZYNMetodosClient::AddBloqueioInicioApuracao(int32_t p0, int32_t p1, const std::string& p2,
                                                         int32_t p3) {
  ServerMethodCommand& c = command("TZYNMetodos.AddBloqueioInicioApuracao");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setInt32(p3);
  c.executeUpdate();
  return c.parameter(4).getWideString();
}

// Three integers in; a procedure, so nothing is read back.
void TZYNMetodosClient::RemoveBloqueioInicioApuracao(int32_t p0, int32_t p1, int32_t p2) {
  ServerMethodCommand& c = command("TZYNMetodos.RemoveBloqueioInicioApuracao");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setInt32(p2);
  c.executeUpdate();
}

// No input; the text answer is at ordinal 0.
std::string TZYNMetodosClient::GetListaCertificadosServidor() {
  ServerMethodCommand& c = command("TZYNMetodos.GetListaCertificadosServidor");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// One Boolean in; the array answer at ordinal 1 is returned shared or handed over by
// instanceOwner().
JsonResult TZYNMetodosClient::GetListaCertificadosServidor_JSON(bool p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetListaCertificadosServidor_JSON");
  c.parameter(0).setBoolean(p0);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Two texts in; the object answer is at ordinal 2.
JsonResult TZYNMetodosClient::CheckCertificado(const std::string& p0, const std::string& p1) {
  ServerMethodCommand& c = command("TZYNMetodos.CheckCertificado");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
  return c.parameter(2).getJSONValue(instanceOwner());
}

// One text in, one text answer at ordinal 1.
std::string TZYNMetodosClient::GetInfoCertificadoPorNome(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetInfoCertificadoPorNome");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// Same shape as GetInfoCertificadoPorNome: one text in, text back at ordinal 1.
std::string TZYNMetodosClient::GetInfoPrimeiroCertificadoPorNome(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetInfoPrimeiroCertificadoPorNome");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// Two integers in; the date-time answer at ordinal 2 is decoded into a LocalDateTime.
LocalDateTime TZYNMetodosClient::GetDataValidadeCertificado(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.GetDataValidadeCertificado");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getAsDateTime();
}

// Three texts at ordinals 0 to 2; the text result is at ordinal 3.
std::string TZYNMetodosClient::AssinarPDF(const std::string& p0, const std::string& p1,
                                          const std::string& p2) {
  ServerMethodCommand& c = command("TZYNMetodos.AssinarPDF");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
  return c.parameter(3).getWideString();
}

// One text in and no result.
void TZYNMetodosClient::RemoverCertificadoContaServico(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.RemoverCertificadoContaServico");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// Two IN texts, the OUT message at ordinal 2 and the Boolean result at ordinal 3: two values are
// sent and two answers return, filling ordinals 2 and 3 in that order.
bool TZYNMetodosClient::ValidarSenhaCertificado(const std::string& prSerialCertificado,
                                                const std::string& prSenhaCertificado,
                                                std::string& prMensagemErro) {
  // Cleared before anything else, so a failure even while obtaining the command leaves the
  // caller's message empty.
  prMensagemErro.clear();
  ServerMethodCommand& c = command("TZYNMetodos.ValidarSenhaCertificado");
  c.parameter(0).setWideString(prSerialCertificado);
  c.parameter(1).setWideString(prSenhaCertificado);
  c.executeUpdate();
  // Read before the result, so a conversion error on the message leaves the Boolean unread.
  prMensagemErro = c.parameter(2).getWideString();
  return c.parameter(3).getBoolean();
}

// One Boolean in, one Boolean back at ordinal 1.
bool TZYNMetodosClient::controlaMutexMigracaoServidor(bool p0) {
  ServerMethodCommand& c = command("TZYNMetodos.controlaMutexMigracaoServidor");
  c.parameter(0).setBoolean(p0);
  c.executeUpdate();
  return c.parameter(1).getBoolean();
}

// No input; the Boolean answer is at ordinal 0.
bool TZYNMetodosClient::getEstaEmMigracaoAgora() {
  ServerMethodCommand& c = command("TZYNMetodos.getEstaEmMigracaoAgora");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// No input; the array answer at ordinal 0 comes back as a JsonResult.
JsonResult TZYNMetodosClient::GetZoririzEvudeRezazers() {
  ServerMethodCommand& c = command("TZYNMetodos.GetZoririzEvudeRezazers");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// An integer and an object in; no result, so the answer must be empty.
void TZYNMetodosClient::IniciarZoririzEvudeRezazer(int32_t p0, zyn::JsonValue p1) {
  ServerMethodCommand& c = command("TZYNMetodos.IniciarZoririzEvudeRezazer");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setJSONValue(std::move(p1));
  c.executeUpdate();
}

// No parameters; the Integer answer is read from ordinal 0.
int32_t TZYNMetodosClient::GetTotalNivrasConectadosEFecha() {
  ServerMethodCommand& c = command("TZYNMetodos.GetTotalNivrasConectadosEFecha");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No input; one Integer answer is expected, at ordinal 0.
int32_t TZYNMetodosClient::GetTotalNivrasConectados() {
  ServerMethodCommand& c = command("TZYNMetodos.GetTotalNivrasConectados");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// An empty argument list is sent; the count comes back at ordinal 0.
int32_t TZYNMetodosClient::GetTotalNivraEXEConectados() {
  ServerMethodCommand& c = command("TZYNMetodos.GetTotalNivraEXEConectados");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No input, with an Integer answer at ordinal 0.
int32_t TZYNMetodosClient::GetTotalUsersConectados() {
  ServerMethodCommand& c = command("TZYNMetodos.GetTotalUsersConectados");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No parameters; getInt32 reads the single answer at ordinal 0.
int32_t TZYNMetodosClient::getConexoesAtivas() {
  ServerMethodCommand& c = command("TZYNMetodos.getConexoesAtivas");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No input; exactly one Integer answer is required.
int32_t TZYNMetodosClient::getQuantidadeConexoesAtivasBancoServidor() {
  ServerMethodCommand& c = command("TZYNMetodos.getQuantidadeConexoesAtivasBancoServidor");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// One Boolean in; the answer at ordinal 1 is decoded as a date-time, not a duration.
LocalDateTime TZYNMetodosClient::getTempoDesdeUltimaConexao(bool p0) {
  ServerMethodCommand& c = command("TZYNMetodos.getTempoDesdeUltimaConexao");
  c.parameter(0).setBoolean(p0);
  c.executeUpdate();
  return c.parameter(1).getAsDateTime();
}

// A text and a Boolean in, no result.
void TZYNMetodosClient::setUsuarioLoginNivra(const std::string& p0, bool p1) {
  ServerMethodCommand& c = command("TZYNMetodos.setUsuarioLoginNivra");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setBoolean(p1);
  c.executeUpdate();
}

// No input; the text answer is at ordinal 0.
std::string TZYNMetodosClient::GetCaminhoBancoDados() {
  ServerMethodCommand& c = command("TZYNMetodos.GetCaminhoBancoDados");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// No input; one text comes back at ordinal 0.
std::string TZYNMetodosClient::GetCaminhoModulos() {
  ServerMethodCommand& c = command("TZYNMetodos.GetCaminhoModulos");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// No parameters, a text result at ordinal 0.
std::string TZYNMetodosClient::GetTUPDATEbdSituacao() {
  ServerMethodCommand& c = command("TZYNMetodos.GetTUPDATEbdSituacao");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// No input; the date-time answer at ordinal 0 is decoded by rpc::decodeDateTime.
LocalDateTime TZYNMetodosClient::GetTUPDATEbdSituacaoDesde() {
  ServerMethodCommand& c = command("TZYNMetodos.GetTUPDATEbdSituacaoDesde");
  c.executeUpdate();
  return c.parameter(0).getAsDateTime();
}

// No input; the Integer answer is at ordinal 0.
int32_t TZYNMetodosClient::GetNaoEntraNivraHDSemEspacoMB() {
  ServerMethodCommand& c = command("TZYNMetodos.GetNaoEntraNivraHDSemEspacoMB");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No parameters; a 32-bit Integer answer is read with getInt32.
int32_t TZYNMetodosClient::getTamanhoBanco() {
  ServerMethodCommand& c = command("TZYNMetodos.getTamanhoBanco");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No input; the Integer answer is at ordinal 0.
int32_t TZYNMetodosClient::getEspacoHD() {
  ServerMethodCommand& c = command("TZYNMetodos.getEspacoHD");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No input; the object answer at ordinal 0 is returned shared or handed over by instanceOwner().
JsonResult TZYNMetodosClient::checkNecessitaEspacoLivreTempFB() {
  ServerMethodCommand& c = command("TZYNMetodos.checkNecessitaEspacoLivreTempFB");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// No parameters; the text result is at ordinal 0.
std::string TZYNMetodosClient::getVersaoFirebird() {
  ServerMethodCommand& c = command("TZYNMetodos.getVersaoFirebird");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// One text in; the text answer is at ordinal 1.
std::string TZYNMetodosClient::getConfigFirebirdConf(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.getConfigFirebirdConf");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// No input; the Integer answer is at ordinal 0.
int32_t TZYNMetodosClient::GetVersaoBancoNivra() {
  ServerMethodCommand& c = command("TZYNMetodos.GetVersaoBancoNivra");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// One text in, but an Integer answer at ordinal 1, unlike the Msg variant below.
int32_t TZYNMetodosClient::EhDiretorioAcessivelNoServidor(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.EhDiretorioAcessivelNoServidor");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getInt32();
}

// One text in; the answer at ordinal 1 is text.
std::string TZYNMetodosClient::EhDiretorioAcessivelNoServidorMsg(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.EhDiretorioAcessivelNoServidorMsg");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// No input; the Boolean answer is at ordinal 0.
bool TZYNMetodosClient::getPossuiGBPluginInstalado_Servidor() {
  ServerMethodCommand& c = command("TZYNMetodos.getPossuiGBPluginInstalado_Servidor");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// No parameters; getBoolean reads ordinal 0.
bool TZYNMetodosClient::getPossuiDEPAtiva_Servidor() {
  ServerMethodCommand& c = command("TZYNMetodos.getPossuiDEPAtiva_Servidor");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// No input; one Boolean answer is expected.
bool TZYNMetodosClient::getGerenciadorZYNRodando() {
  ServerMethodCommand& c = command("TZYNMetodos.getGerenciadorZYNRodando");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// No parameters; the Boolean result is at ordinal 0.
bool TZYNMetodosClient::UpdateZYN_exe_Rodando() {
  ServerMethodCommand& c = command("TZYNMetodos.UpdateZYN_exe_Rodando");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// No parameters and no result: an empty call with an empty answer.
void TZYNMetodosClient::UpdateZYN_Atualizar() {
  ServerMethodCommand& c = command("TZYNMetodos.UpdateZYN_Atualizar");
  c.executeUpdate();
}

// No input; the Boolean answer is at ordinal 0.
bool TZYNMetodosClient::getUpdateZYN_Atualizar() {
  ServerMethodCommand& c = command("TZYNMetodos.getUpdateZYN_Atualizar");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// One text in; the Boolean answer is at ordinal 1.
bool TZYNMetodosClient::getUpdateZYN_Atualizar_ComOpcoes(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.getUpdateZYN_Atualizar_ComOpcoes");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getBoolean();
}

// One Boolean in and no result.
void TZYNMetodosClient::ReiniciarTabelasTemporarias(bool p0) {
  ServerMethodCommand& c = command("TZYNMetodos.ReiniciarTabelasTemporarias");
  c.parameter(0).setBoolean(p0);
  c.executeUpdate();
}

// An empty call; any value in the answer raises EProtocolError.
void TZYNMetodosClient::RefazTabelaTExportacao_Sped() {
  ServerMethodCommand& c = command("TZYNMetodos.RefazTabelaTExportacao_Sped");
  c.executeUpdate();
}

// No parameters, no result.
void TZYNMetodosClient::AtualizaPesquisaTela() {
  ServerMethodCommand& c = command("TZYNMetodos.AtualizaPesquisaTela");
  c.executeUpdate();
}

// One text in; the text answer is at ordinal 1.
std::string TZYNMetodosClient::CreateExternalFile(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.CreateExternalFile");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// No input; the array answer at ordinal 0 comes back as a JsonResult.
JsonResult TZYNMetodosClient::listaArquivosEnvioZYNDisponiveis() {
  ServerMethodCommand& c = command("TZYNMetodos.listaArquivosEnvioZYNDisponiveis");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// One text in; a procedure, so the answer must be empty.
void TZYNMetodosClient::enviaArquivoBancoZYN(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.enviaArquivoBancoZYN");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// No parameters; the text result is at ordinal 0.
std::string TZYNMetodosClient::habilitaEnvioDadosRecursosZYN() {
  ServerMethodCommand& c = command("TZYNMetodos.habilitaEnvioDadosRecursosZYN");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// One integer in; the Boolean answer is at ordinal 1.
bool TZYNMetodosClient::getEmpresaPossuiMovimento(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.getEmpresaPossuiMovimento");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
  return c.parameter(1).getBoolean();
}

// No input; the object answer at ordinal 0, or nullptr for null.
JsonResult TZYNMetodosClient::getDadosSistemaServidor() {
  ServerMethodCommand& c = command("TZYNMetodos.getDadosSistemaServidor");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// Two integers in and no result.
void TZYNMetodosClient::setContaProcesso(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.setContaProcesso");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
}

// An empty call with an empty answer.
void TZYNMetodosClient::notificarReinicio() {
  ServerMethodCommand& c = command("TZYNMetodos.notificarReinicio");
  c.executeUpdate();
}

// No input; the Boolean answer is at ordinal 0.
bool TZYNMetodosClient::getPossuiPushInstalado() {
  ServerMethodCommand& c = command("TZYNMetodos.getPossuiPushInstalado");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// No parameters; the text answer is at ordinal 0.
std::string TZYNMetodosClient::getPushMessage() {
  ServerMethodCommand& c = command("TZYNMetodos.getPushMessage");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// No input; the Boolean result is at ordinal 0.
bool TZYNMetodosClient::getPushRodando() {
  ServerMethodCommand& c = command("TZYNMetodos.getPushRodando");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// An integer and an object in; no result.
void TZYNMetodosClient::IniciarProcessoPush(int32_t p0, zyn::JsonValue p1) {
  ServerMethodCommand& c = command("TZYNMetodos.IniciarProcessoPush");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setJSONValue(std::move(p1));
  c.executeUpdate();
}

// No input; the text answer is at ordinal 0.
std::string TZYNMetodosClient::GetPersonalizacao() {
  ServerMethodCommand& c = command("TZYNMetodos.GetPersonalizacao");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// No parameters; the Integer answer is at ordinal 0.
int32_t TZYNMetodosClient::GetTipoPersonalizacao() {
  ServerMethodCommand& c = command("TZYNMetodos.GetTipoPersonalizacao");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No input; getInt32 reads ordinal 0.
int32_t TZYNMetodosClient::GetBrasaoPersonalizacao() {
  ServerMethodCommand& c = command("TZYNMetodos.GetBrasaoPersonalizacao");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No parameters; the Boolean answer is at ordinal 0.
bool TZYNMetodosClient::IsVezuVeriv() {
  ServerMethodCommand& c = command("TZYNMetodos.IsVezuVeriv");
  c.executeUpdate();
  return c.parameter(0).getBoolean();
}

// Two integers and a Boolean in; the array answer is at ordinal 3.
JsonResult TZYNMetodosClient::Wallpaper(int32_t p0, int32_t p1, bool p2) {
  ServerMethodCommand& c = command("TZYNMetodos.Wallpaper");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setBoolean(p2);
  c.executeUpdate();
  return c.parameter(3).getJSONValue(instanceOwner());
}

// Same inputs as Wallpaper; the array answer at ordinal 3 is returned shared or handed over by
// instanceOwner().
JsonResult TZYNMetodosClient::WallpaperStream(int32_t p0, int32_t p1, bool p2) {
  ServerMethodCommand& c = command("TZYNMetodos.WallpaperStream");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.parameter(2).setBoolean(p2);
  c.executeUpdate();
  return c.parameter(3).getJSONValue(instanceOwner());
}

// Two integers in; the Integer answer is at ordinal 2.
int32_t TZYNMetodosClient::WallpaperPos(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.WallpaperPos");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getInt32();
}

// No input; the date-time answer is at ordinal 0.
LocalDateTime TZYNMetodosClient::WallpaperUpdate() {
  ServerMethodCommand& c = command("TZYNMetodos.WallpaperUpdate");
  c.executeUpdate();
  return c.parameter(0).getAsDateTime();
}

// Two integers in; the text answer is at ordinal 2.
std::string TZYNMetodosClient::WallpaperHash(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.WallpaperHash");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getWideString();
}

// Same shape as WallpaperHash: two integers in, text back at ordinal 2.
std::string TZYNMetodosClient::SeloHash(int32_t p0, int32_t p1) {
  ServerMethodCommand& c = command("TZYNMetodos.SeloHash");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setInt32(p1);
  c.executeUpdate();
  return c.parameter(2).getWideString();
}

// No input; the array answer is at ordinal 0.
JsonResult TZYNMetodosClient::SplashScreen() {
  ServerMethodCommand& c = command("TZYNMetodos.SplashScreen");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// No parameters; the array result at ordinal 0 may be nullptr for a null answer.
JsonResult TZYNMetodosClient::SplashScreenSelo() {
  ServerMethodCommand& c = command("TZYNMetodos.SplashScreenSelo");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// Five IN values, with a date-time at ordinal 2 and texts elsewhere; no result.
void TZYNMetodosClient::UploadAviso(const std::string& p0, const std::string& p1, LocalDateTime p2,
                                    const std::string& p3, const std::string& p4) {
  ServerMethodCommand& c = command("TZYNMetodos.UploadAviso");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setAsDateTime(p2);
  c.parameter(3).setWideString(p3);
  c.parameter(4).setWideString(p4);
  c.executeUpdate();
}

// No input; the array answer is at ordinal 0.
JsonResult TZYNMetodosClient::DownloadAvisoDir() {
  ServerMethodCommand& c = command("TZYNMetodos.DownloadAvisoDir");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// A text, a date-time and two texts at ordinals 0 to 3; the array answer is at ordinal 4.
JsonResult TZYNMetodosClient::ListAvisos(const std::string& p0, LocalDateTime p1, const std::string& p2,
                                         const std::string& p3) {
  ServerMethodCommand& c = command("TZYNMetodos.ListAvisos");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setAsDateTime(p1);
  c.parameter(2).setWideString(p2);
  c.parameter(3).setWideString(p3);
  c.executeUpdate();
  return c.parameter(4).getJSONValue(instanceOwner());
}

// Three texts in and no result.
void TZYNMetodosClient::UploadFAQ(const std::string& p0, const std::string& p1, const std::string& p2) {
  ServerMethodCommand& c = command("TZYNMetodos.UploadFAQ");
  c.parameter(0).setWideString(p0);
  c.parameter(1).setWideString(p1);
  c.parameter(2).setWideString(p2);
  c.executeUpdate();
}

// One text in; a procedure, so the answer must be empty.
void TZYNMetodosClient::UpdateFAQ(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.UpdateFAQ");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// One text in, no result.
void TZYNMetodosClient::UploadTVJSon(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.UploadTVJSon");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// One text in; zero answer values are expected.
void TZYNMetodosClient::RestartBridgeZYN(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.RestartBridgeZYN");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// One text in and no result.
void TZYNMetodosClient::DeleteFileBridgeZYN(const std::string& p0) {
  ServerMethodCommand& c = command("TZYNMetodos.DeleteFileBridgeZYN");
  c.parameter(0).setWideString(p0);
  c.executeUpdate();
}

// No parameters and no result.
void TZYNMetodosClient::RefreshBridgeZYN() {
  ServerMethodCommand& c = command("TZYNMetodos.RefreshBridgeZYN");
  c.executeUpdate();
}

// An empty call; the answer must hold zero values.
void TZYNMetodosClient::rodaAgoraNoticias() {
  ServerMethodCommand& c = command("TZYNMetodos.rodaAgoraNoticias");
  c.executeUpdate();
}

// One integer in and no result.
void TZYNMetodosClient::ExecuteEnvioDashBoard(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.ExecuteEnvioDashBoard");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
}

// An integer and a text in; no result.
void TZYNMetodosClient::ExecuteEnvioExclusaoDashBoard(int32_t p0, const std::string& p1) {
  ServerMethodCommand& c = command("TZYNMetodos.ExecuteEnvioExclusaoDashBoard");
  c.parameter(0).setInt32(p0);
  c.parameter(1).setWideString(p1);
  c.executeUpdate();
}

// No input; the array answer is at ordinal 0.
JsonResult TZYNMetodosClient::GetImpostosEnviadosDashboard() {
  ServerMethodCommand& c = command("TZYNMetodos.GetImpostosEnviadosDashboard");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner());
}

// One array in; the array answer at ordinal 1 is returned shared or handed over by
// instanceOwner().
JsonResult TZYNMetodosClient::GetFaturamentosEnviadosDashboard(zyn::JsonValue p0) {
  ServerMethodCommand& c = command("TZYNMetodos.GetFaturamentosEnviadosDashboard");
  c.parameter(0).setJSONValue(std::move(p0));
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner());
}

// Both object parameters are ignored and sent as null, since ObjetoSemForma has no wire form.
void TZYNMetodosClient::IniciaTransacaoCommandText([[maybe_unused]] const ObjetoSemForma* prConnection,
                                                   [[maybe_unused]] const ObjetoSemForma* prMutex) {
  ServerMethodCommand& c = command("TZYNMetodos.IniciaTransacaoCommandText");
  c.parameter(0).setNull();
  c.parameter(1).setNull();
  c.executeUpdate();
}

// Same as the start call: two nulls sent, no result.
void TZYNMetodosClient::FinalizaTransacaoCommandText([[maybe_unused]] const ObjetoSemForma* prConnection,
                                                     [[maybe_unused]] const ObjetoSemForma* prMutex) {
  ServerMethodCommand& c = command("TZYNMetodos.FinalizaTransacaoCommandText");
  c.parameter(0).setNull();
  c.parameter(1).setNull();
  c.executeUpdate();
}

// A text and two Booleans are sent; the connection and lock at ordinals 3 and 4 go as null
// whatever the caller passes.
const ObjetoSemForma* TZYNMetodosClient::ExecuteCommandText(
    const std::string& prSql, bool prExecute, bool prLock,
    [[maybe_unused]] const ObjetoSemForma* prConnection, [[maybe_unused]] const ObjetoSemForma* prMutex) {
  ServerMethodCommand& c = command("TZYNMetodos.ExecuteCommandText");
  c.parameter(0).setWideString(prSql);
  c.parameter(1).setBoolean(prExecute);
  c.parameter(2).setBoolean(prLock);
  c.parameter(3).setNull();
  c.parameter(4).setNull();
  // The answer lands at ordinal 5 but is not read.
  c.executeUpdate();
  // The answer has no wire form, so the caller gets nullptr whatever came back.
  return nullptr;
}

// No input; the answer at ordinal 0 is not read, and nullptr is returned.
const ObjetoSemForma* TZYNMetodosClient::CreateNewConnectionQuery() {
  ServerMethodCommand& c = command("TZYNMetodos.CreateNewConnectionQuery");
  c.executeUpdate();
  return nullptr;
}

// The connection at ordinal 0 is sent as null; the text and Boolean follow at ordinals 1 and 2.
const ObjetoSemForma* TZYNMetodosClient::ExecuteNewConnectionCommandText(
    [[maybe_unused]] const ObjetoSemForma* prSQLConnection, const std::string& prSQL, bool prExecute) {
  ServerMethodCommand& c = command("TZYNMetodos.ExecuteNewConnectionCommandText");
  c.parameter(0).setNull();
  c.parameter(1).setWideString(prSQL);
  c.parameter(2).setBoolean(prExecute);
  c.executeUpdate();
  // The result at ordinal 3 is never read, so nullptr comes back after any successful call.
  return nullptr;
}

// An integer and a list of texts in; the Boolean answer is at ordinal 2.
bool TZYNMetodosClient::GerarExternalFile(int32_t prIDImportacao, ListaDeTextos prArquivo) {
  ServerMethodCommand& c = command("TZYNMetodos.GerarExternalFile");
  c.parameter(0).setInt32(prIDImportacao);
  // A list given as none is sent as null; otherwise each text becomes a JSON string in the array.
  defineListaDeTextos(c.parameter(1), prArquivo);
  c.executeUpdate();
  return c.parameter(2).getBoolean();
}

// One integer in and no result.
void TZYNMetodosClient::ApagarExternalFile(int32_t p0) {
  ServerMethodCommand& c = command("TZYNMetodos.ApagarExternalFile");
  c.parameter(0).setInt32(p0);
  c.executeUpdate();
}

// No input; the Integer answer is at ordinal 0.
int32_t TZYNMetodosClient::getPIDServidorZYN() {
  ServerMethodCommand& c = command("TZYNMetodos.getPIDServidorZYN");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

// No parameters; the text answer is at ordinal 0.
std::string TZYNMetodosClient::GetCodigoPersonalizacao() {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoPersonalizacao");
  c.executeUpdate();
  return c.parameter(0).getWideString();
}

// No input; the Integer answer is at ordinal 0, read with getInt32.
int32_t TZYNMetodosClient::GetCodigoPersonalizacaoInt() {
  ServerMethodCommand& c = command("TZYNMetodos.GetCodigoPersonalizacaoInt");
  c.executeUpdate();
  return c.parameter(0).getInt32();
}

}  // namespace zyn::proxies
