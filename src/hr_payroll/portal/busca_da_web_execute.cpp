// One download run of released portal data (TClasseTalvo_Social_BuscaDaWEB::
// Execute) and its work lists.

#include <algorithm>
#include <numeric>

#include "common/files/exclusive_access.h"
#include "common/text/percent_encoding.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/portal/busca_da_web_comum.h"
#include "hr_payroll/portal/classe_talvo_social_busca_da_web.h"
#include "hr_payroll/portal/enderecos_talvo.h"

namespace zyn::hr_payroll {

namespace {

// The origin under which the run's errors are logged.
constexpr std::string_view kOrigemExecute = "TClasseTalvo_Social_BuscaDaWEB.Execute";
constexpr std::string_view kSistema = "sistema=nivra";
constexpr std::string_view kTracos = "----------------------------------";

// The installation code with at least 6 digits, as the file names carry it.
std::string zeros6(int codigo) {
  std::string texto = std::to_string(codigo);
  // For example, 42 becomes "000042", while codes of six or more digits are unchanged.
  if (texto.size() < 6) texto.insert(0, 6 - texto.size(), '0');
  return texto;
}

// The answer of released lists as it is parsed: every "null" an empty
// array, every character beyond ASCII a "?".
std::string liberadosEmASCII(std::string_view resposta) {
  // Replaces every occurrence, including one inside a longer word or string.
  const std::string semNull = replaceAll(resposta, "null", "[]");
  std::string ascii;
  ascii.reserve(semNull.size());
  for (size_t pos = 0; pos < semNull.size();) {
    if (static_cast<unsigned char>(semNull[pos]) < 0x80) {
      ascii += semNull[pos++];
      continue;
    }
    // This is the only place pos advances past a non-ASCII byte, so the loop depends on decodeUtf8
    // consuming the whole sequence.
    decodeUtf8(semNull, pos);
    ascii += '?';
  }
  return ascii;
}

// The portal company ids of one released company list inside the upper-cased
// `empresa` text: what lies between the first "[" after the list's name and
// the next "]", positive integers only.
std::vector<std::string> idsDaLista(std::string_view texto, size_t posicaoNome) {
  std::vector<std::string> ids;
  const size_t abre = texto.find('[', posicaoNome);
  if (abre == std::string_view::npos) return ids;
  const size_t fecha = texto.find(']', abre + 1);
  // With no closing "]", the rest of the text is read as the list.
  const std::string dentro(
      texto.substr(abre + 1, fecha == std::string_view::npos ? std::string_view::npos : fecha - abre - 1));
  // For example, `["12","0",-3,"X"]` loses its quotes and becomes `12,0,-3,X,`. Only "12" is kept,
  // since 0, -3 and X are not positive integers.
  for (const std::string& peca : splitAll(std::string(trim(replaceAll(dentro, "\"", ""))) + ",", ',')) {
    const std::string id(trim(peca));
    if (!id.empty() && inteiroOuZero(id) > 0) ids.push_back(id);
  }
  return ids;
}

// A stored list name as one segment of the request's path: a "/", "?",
// "#" or blank in it neither leaves the folder nor starts a query.
std::string segmentoDoCaminho(const std::string& nome) { return percentEncode(nome); }

}  // namespace

// One run after its gates: the clients, the storing dataset, the progress
// counter and the internal log of the run.
class TClasseTalvo_Social_BuscaDaWEB::Busca {
 public:
  // The installation code is read twice, once plain for form fields and once padded for stored
  // file names. The hash address is resolved once per run.
  explicit Busca(TClasseTalvo_Social_BuscaDaWEB& talvo)
      : t_(talvo),
        get_(talvo.NewHTTP(TTipoHTTPMethod::tthGet)),
        post_(talvo.NewHTTP(TTipoHTTPMethod::tthPost)),
        query_(talvo.NewQuery(true)),
        codigo_(std::to_string(talvo.GetPersonalizacao())),
        codigo6_(zeros6(talvo.GetPersonalizacao())),
        hash_(talvo.ambiente_.endereco(TTipoArquivoTalvo::tsHashTalvoSocial_JSon)) {
    // The released-list and pre-termination answers stay out of the trace.
    get_->Tag = 1;
    t_.pLog("Iniciando busca de dados da WEB");
  }

  void executa(bool previaRescisao);
  // Whatever happened: the internal log saved and the work lists let go.
  void finaliza();

 private:
  // The total is recomputed from the current lists on every step.
  void passo() { t_.AtualizaCallback(t_.CountListas(), ++contador_); }
  void verificaLiberados();
  void temporariosDeClientes();
  void clientes();
  void temporariosDeEmpresas();
  void empresas();
  void empresa(const std::string& nome, const std::string& id);
  void logTabela(const std::string& nome, bool achou) {
    logInterno_.push_back("TABELA_ListaJSON: " + std::string(achou ? "Achou: " : "Não encontrada: ") + nome);
  }
  // True when the query returned at least one row. The query is left open, so callers close it.
  bool consulta(const std::string& sql) {
    TSQLQueryZYN& q = *t_.FQueryCons;
    q.Close();
    q.setSQL(sql);
    q.openOrRaise();
    return !q.Eof();
  }
  std::vector<std::string> campos(const std::string& empresaId) const {
    // The client lists pass "0" as the company id.
    return {"hash=" + hash_, "clienteId=" + codigo_, "empresaId=" + empresaId, std::string(kSistema)};
  }
  void grava(const std::string& arquivo, const std::string& nome, bool trataNuancias) {
    t_.GravaNaTabela_TARQUIVO(*query_, arquivo, t_.tabelaJSON().GetCODTIPO(), nome, *get_, trataNuancias);
  }

  TClasseTalvo_Social_BuscaDaWEB& t_;
  std::unique_ptr<TIdHTTPTalvo> get_;
  std::unique_ptr<TIdHTTPTalvo> post_;
  std::unique_ptr<TSQLQueryZYN> query_;
  const std::string codigo_;
  const std::string codigo6_;
  const std::string hash_;
  std::vector<std::string> logInterno_;
  int contador_ = 0;
};

// Waits for the base folder's exclusive lock, polling every kIntervaloTrava until
// kEsperaMaximaTrava has passed on the steady clock. A timeout logs and returns false. A version
// mismatch or a non-official base returns true without downloading.
bool TClasseTalvo_Social_BuscaDaWEB::Execute(bool prPreviaRescisao) {
  TClasseTalvo_Social::Execute();
  util_global::TAcessoExclusivo trava(ambiente_.baseDir());
  const auto limite = ambiente_.clock().steadyNow() + kEsperaMaximaTrava;
  while (!trava.fTravaManual(kNomeTrava)) {
    if (ambiente_.clock().steadyNow() >= limite) {
      pLog("Erro ao pedir acesso exclusivo: \"" + trava.fArquivoPorTipo() + "\" continua em uso após " +
           std::to_string(kEsperaMaximaTrava.count()) + " minutos");
      return false;
    }
    ambiente_.sleeper().sleepFor(kIntervaloTrava);
  }

  TClasseTalvo_Social::Execute();
  if (!GetOptionsTalvo().FVersaoOK()) {
    pLog("Versão do Talvo Social incorreta com a WEB");
    return true;
  }
  if (!GetOptionsTalvo().FBaseOficial()) return true;

  Busca busca(*this);
  // The failure is held so that it is logged and finaliza runs before the rethrow. The HTTP
  // protocol exception is caught first so that its Windows-1252 error message is used.
  std::optional<std::string> falha;
  try {
    busca.executa(prPreviaRescisao);
  } catch (const EIdHTTPProtocolException& e) {
    falha = fromWin1252(e.ErrorMessage());
  } catch (const std::exception& e) {
    falha = e.what();
  }
  if (falha) pLogErro_TLOG_ERRO_Talvo(kOrigemExecute, *falha);
  busca.finaliza();
  if (falha) throw Exception("Erro ao buscar informações da WEB: " + *falha);
  return true;
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::executa(bool previaRescisao) {
  // Order of the run: drop preliminary admissions that already have a complete one, fetch what is
  // released, then store client temporaries, client lists, company temporaries and company lists.
  // When nothing is released, those four stages are skipped.
  t_.RemoveAdmPreliminarSeJaTemCompleta();
  verificaLiberados();
  if (t_.CountListas() < 1) {
    logInterno_.push_back("CountLista está zero");
  } else {
    t_.pLog("Baixando dados para o Nivra");
    temporariosDeClientes();
    clientes();
    temporariosDeEmpresas();
    empresas();
  }
  // A callback that failed during the run has been dropped by now.
  if (previaRescisao && !t_.BuscandoPeloNivra()) t_.Execute_PreviaRescisao(*get_);
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::finaliza() {
  t_.SalvaLogInterno(logInterno_, "listaresultbuscar");
  // The lists are emptied so no later count sees this run's work. MontaListas_Liberadas also
  // clears them at its start.
  t_.FListaClientesLiberadas.clear();
  t_.FListaEmpresasLiberadas.clear();
  t_.FListaClientesLiberadas_TEMP.clear();
  t_.FListaEmpresasLiberadas_TEMP.clear();
  t_.pLog("Busca de dados da WEB finalizada");
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::verificaLiberados() {
  t_.pLog("Verificando liberados pelo cliente na WEB");
  const std::string url = t_.ambiente_.endereco(TTipoArquivoTalvo::tsVerificaLiberados) +
                          "?clienteId=" + codigo_ + "&exibeEntidades=1";
  logInterno_.push_back("Envio Verifica liberados: " + url);
  const std::string resposta = get_->Get(url);
  logInterno_.push_back("Retorno requisição Verifica liberados: " + resposta);
  // Builds every work list that the stages below read.
  t_.MontaListas_Liberadas(resposta);
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::temporariosDeClientes() {
  TTabelaArquivosJSON_Talvo& tabela = t_.tabelaJSON();
  for (const ItemJSONTemporario& item : t_.FListaClientesLiberadas_TEMP) {
    tabela.BuscaRegistro_JSONName(item.nome);
    passo();
    t_.pLog(".." + tabela.GetDescricao() + ". Dados temporários aguardando interação");
    // Temporary data is stored as it came, without the special handling of trataNuancias.
    grava(item.conteudo, tabela.GetNOMEINTERNO() + "_" + codigo6_, false);
  }
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::clientes() {
  if (t_.CountCliente() < 1) {
    t_.pLog("CountCliente zero");
    return;
  }
  TTabelaArquivosJSON_Talvo& tabela = t_.tabelaJSON();
  for (const std::string& nome : t_.FListaClientesLiberadas) {
    tabela.BuscaRegistro_JSONName(nome);
    passo();
    t_.pLog(".." + tabela.GetDescricao());
    const std::string url =
        t_.ambiente_.endereco(TTipoArquivoTalvo::tsEndTalvoSocialJSon_Exporta) + segmentoDoCaminho(nome);
    const std::vector<std::string> formulario = campos("0");
    const std::string textoCampos = join(formulario, "\r\n");
    logInterno_.push_back("Envio: " + url + " " + textoCampos);
    try {
      std::string resposta;
      // Each list is its own request. An empty answer or an exception is logged, and the loop
      // moves on to the next list.
      post_->PostFormulario(url, formulario, resposta);
      if (resposta.empty()) {
        t_.pLog("JSON " + nome + " sem dados");
        t_.pLogErro_TLOG_ERRO_Talvo("Buscando dados WEB", "Sem dados: " + url + "; " + textoCampos);
        continue;
      }
      // The answer is decoded from Windows-1252, normalised, and encoded back to Windows-1252 for
      // storage.
      const std::string texto = TUnicode::ToString(fromWin1252(resposta));
      logInterno_.push_back("Retorno " + nome + " " + texto);
      grava(toWin1252(texto), tabela.GetNOMEINTERNO() + "_" + codigo6_, true);
    } catch (const std::exception& e) {
      t_.pLogErro_TLOG_ERRO_Talvo(std::string(kOrigemExecute) + " " + nome, e.what());
      t_.pLog("Erro ao fazer requisição WEB: " + nome + ". " + url);
    }
  }
  // Runs once after all client lists, not between them.
  t_.ExecuteIntevaloIteracoes();
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::temporariosDeEmpresas() {
  TTabelaArquivosJSON_Talvo& tabela = t_.tabelaJSON();
  for (const ListaJSONEmpresas& lista : t_.FListaEmpresasLiberadas_TEMP) {
    // Clears the cleanup-control list for each company list.
    t_.LimpaListaControleLimpaPonto();
    logTabela(lista.nome, tabela.BuscaRegistro_JSONName(lista.nome));
    passo();
    // Under the temporary file's own name, so that a list stored now leaves
    // TEMP_JSON and no later run stores it again.
    for (const ItemJSONTemporario& item : lista.empresas) grava(item.conteudo, item.arquivo, false);
  }
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::empresas() {
  logInterno_.insert(logInterno_.end(), {"", std::string(kTracos)});
  std::string listas;
  // Only the names of the company lists are logged, not their ids.
  for (const auto& lista : t_.FListaEmpresasLiberadas) listas += lista.first + "\r\n";
  logInterno_.insert(logInterno_.end(), {"ListaEmpresasLiberadas: " + listas, std::string(kTracos), ""});
  if (t_.CountEmpresa() < 1) {
    logInterno_.push_back("CountEmpresa está zero");
    return;
  }
  for (const auto& [nome, ids] : t_.FListaEmpresasLiberadas) {
    logTabela(nome, t_.tabelaJSON().BuscaRegistro_JSONName(nome));
    // Every released id of the list is fetched and stored, and the interval runs after each list.
    for (const std::string& id : ids) empresa(nome, id);
    t_.ExecuteIntevaloIteracoes();
  }
  t_.pLog("Dados baixados com sucesso");
}

void TClasseTalvo_Social_BuscaDaWEB::Busca::empresa(const std::string& nome, const std::string& id) {
  TTabelaArquivosJSON_Talvo& tabela = t_.tabelaJSON();
  // The ids are positive integers (idsDaLista).
  std::string local = id;
  // The portal id becomes the local company code through BDCODWEB; with no match, the portal id
  // itself is used. For example, portal id "37" whose row has BDCODEMP 5 becomes "5". A null code
  // reads as 0.
  if (consulta("select BDCODEMP from TEMPRESAS where BDCODWEB = " + id))
    local = std::to_string(t_.FQueryCons->Fields(0).asInt64().value_or(0));
  t_.FQueryCons->Close();
  passo();
  // A company with no row or no true BDTALVO flag is skipped, with a log entry.
  const bool talvo = consulta("select BDTALVO from TEMPRESAS where BDCODEMP = " + local) &&
                     textoParaBooleano(t_.FQueryCons->Fields(0).asString().value_or(""));
  t_.FQueryCons->Close();
  if (!talvo) {
    const std::string aviso = "..Empresa " + local + " não marcada para Talvo Social";
    t_.pLog(aviso);
    logInterno_.push_back(aviso);
    return;
  }

  t_.pLog(".." + tabela.GetDescricao());
  const std::vector<std::string> formulario = campos(id);
  // Authentication is set on the GET client in both cases, and on the POST client only when
  // posting.
  t_.AtribuiAutenticacao(*get_, tabela.GetMODULOCOL());
  const bool viaGet = tabela.GetTIPOWEBREST() == TArqJSONWEBRest::tajwViaWEBRest;
  // REST lists send the fields as a query string to the general service. The others post them as a
  // form to the export address.
  const std::string url = viaGet ? t_.ambiente_.endereco(TTipoArquivoTalvo::tsEndWSGeral) +
                                       segmentoDoCaminho(nome) + "?" + join(formulario, "&")
                                 : t_.ambiente_.endereco(TTipoArquivoTalvo::tsEndTalvoSocialJSon_Exporta) +
                                       segmentoDoCaminho(nome);
  std::string resposta;
  try {
    if (viaGet) {
      logInterno_.push_back("Requisição tipo tajwViaWEBRest: " + url);
      get_->Get(url, resposta);
    } else {
      t_.AtribuiAutenticacao(*post_, tabela.GetMODULOCOL());
      logInterno_.push_back("Requisição: " + url);
      logInterno_.push_back("Param envio: " + join(formulario, "\r\n"));
      post_->PostFormulario(url, formulario, resposta);
    }
    logInterno_.push_back("Retorno GET: " + fromWin1252(resposta));
  } catch (const std::exception& e) {
    t_.pLogErro_TLOG_ERRO_Talvo(std::string(kOrigemExecute) + " " + nome, e.what());
    t_.pLog(std::string(viaGet ? "Erro ao fazer requisição WEB (get): "
                               : "Erro ao fazer requisição WEB (post): ") +
            nome + ". " + url + ". " + e.what());
    // A failed request is then handled the same way as an empty answer.
    resposta.clear();
  }
  if (resposta.empty()) {
    t_.pLog("JSON " + nome + " sem dados");
    t_.pLogErro_TLOG_ERRO_Talvo("Buscando dados da WEB", "Sem dados: " + url);
    return;
  }
  // Reset before GravaStatusAutoApurPonto, so the flag reflects only this answer.
  t_.FGravouAutoPonto = false;
  t_.GravaStatusAutoApurPonto(fromWin1252(resposta), nome);
  // The stored name is the internal name, the padded installation code, the portal id and the
  // local code. For example: the internal name, then "_000042_37_5".
  grava(resposta, tabela.GetNOMEINTERNO() + "_" + codigo6_ + "_" + id + "_" + local, true);
}

// ---- Work lists ----------------------------------------------------------------

int TClasseTalvo_Social_BuscaDaWEB::CountEmpresa() const {
  return std::accumulate(
      FListaEmpresasLiberadas.begin(), FListaEmpresasLiberadas.end(), 0,
      [](int soma, const auto& lista) { return soma + static_cast<int>(lista.second.size()); });
}

int TClasseTalvo_Social_BuscaDaWEB::CountListas() const {
  // For example, 2 client lists and 3 company lists holding 4 ids in all, with no temporaries,
  // give 2 + 3 + 4 = 9 steps.
  return CountCliente() + static_cast<int>(FListaEmpresasLiberadas.size()) + CountEmpresa() +
         CountCliente_TEMP() + CountEmpresa_TEMP();
}

void TClasseTalvo_Social_BuscaDaWEB::MontaListas_Liberadas(const std::string& prRetornoWEB) {
  FListaClientesLiberadas.clear();
  FListaEmpresasLiberadas.clear();
  FListaClientesLiberadas_TEMP.clear();
  FListaEmpresasLiberadas_TEMP.clear();
  // Every list is rebuilt from nothing, including the cleanup-control list.
  FListaControleLimpaPonto.clear();

  TTabelaArquivosJSON_Talvo& tabela = tabelaJSON();
  // The temporary lists come from files for every client and company row in the table, whether or
  // not the portal released them.
  for (bool ok = tabela.BuscaRegistro_Clientes(); ok && !tabela.Eof(); tabela.Next())
    CarregaJSONTemporario_Cliente(FListaClientesLiberadas_TEMP, tabela.GetNOMARQJSON(),
                                  tabela.GetNOMEINTERNO());
  for (bool ok = tabela.BuscaRegistro_Empresas(); ok && !tabela.Eof(); tabela.Next())
    CarregaJSONTemporario_Empresas(FListaEmpresasLiberadas_TEMP, tabela.GetNOMARQJSON(),
                                   tabela.GetNOMEINTERNO());

  const std::string texto = liberadosEmASCII(prRetornoWEB);
  const std::optional<JsonValue> liberados = JsonValue::parse(texto);
  // On a parse failure only the temporary lists are filled, and the run still stores them.
  if (!liberados) {
    pLog("Erro ao verificar dados liberados na WEB");
    pLogErro_TLOG_ERRO_Talvo("TClasseTalvo_Social_BuscaDaWEB.MontaListas_Liberadas",
                             "Erro ao verificar liberados");
    SalvaLogInterno(texto, "VerificaLiberados_Erro");
    return;
  }
  const auto textoDoMembro = [&](std::string_view membro) {
    const JsonValue* valor = liberados->find(membro);
    // The member is re-serialised and upper-cased, and the searches below match list names as
    // substrings of that text.
    return valor == nullptr ? std::string() : upperAscii(valor->toJson());
  };

  const std::string clientes = textoDoMembro("cliente");
  for (bool ok = tabela.BuscaRegistro_Clientes(); ok && !tabela.Eof(); tabela.Next()) {
    const std::string nome = tabela.GetNOMARQJSON();
    // A name also matches when it appears only inside a longer released name.
    if (!nome.empty() && clientes.find(upperAscii(nome)) != std::string::npos)
      FListaClientesLiberadas.insert(nome);
  }

  const std::string empresas = textoDoMembro("empresa");
  for (bool ok = tabela.BuscaRegistro_Empresas(); ok && !tabela.Eof(); tabela.Next()) {
    const std::string nome = tabela.GetNOMARQJSON();
    const std::string maiusculo = upperAscii(trim(nome));
    // Names containing kListaRetornoPrevia are skipped.
    if (maiusculo.empty() || maiusculo.find(kListaRetornoPrevia) != std::string::npos) continue;
    const size_t posicao = empresas.find(upperAscii(nome));
    if (posicao == std::string::npos) continue;
    // For a repeated name, only the first row's ids are kept.
    FListaEmpresasLiberadas.try_emplace(nome, idsDaLista(empresas, posicao));
  }
}

}  // namespace zyn::hr_payroll
