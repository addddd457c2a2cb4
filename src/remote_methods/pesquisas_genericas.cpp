// Reads client modules run on the server: field lists, the delimited search
// file, a company's movement and the next conversion-factor codes.

#include "common/config/layout.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "remote_methods/escopo_transacao.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/trabalho_command_text.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

// The separators a search-file line may take, in the order they are tried.
constexpr std::string_view kSeparadores[] = {";", "^", "ì", "!", "@", "#", "$", "%", "&",
                                             "*", "(", ")", "+", ":", "?", "<", ">"};
// 0x80000 is 524288 bytes (512 KiB), the size at which GetDAOSearch writes its buffered lines to
// the file and starts a fresh buffer, so a large result never sits whole in memory.
constexpr size_t kTamanhoBloco = 0x80000;

// A decimal text with a comma, without trailing zeros after it.
std::string decimalComVirgula(std::string texto) {
  // Only plain decimals are trimmed. A text in exponent form, or one with no point, keeps its
  // digits and only has its point, if any, swapped: "1.5e+10" becomes "1,5e+10" and "42" stays
  // "42".
  const size_t ponto = texto.find('.');
  if (ponto == std::string::npos || texto.find_first_of("eE") != std::string::npos) {
    if (ponto != std::string::npos) texto[ponto] = ',';
    return texto;
  }
  while (texto.back() == '0') texto.pop_back();
  if (texto.back() == '.')
    texto.pop_back();
  else
    texto[ponto] = ',';
  return texto;
}

// A field's display text (docs/protocol.md, "Display texts of fields");
// none for null.
std::optional<std::string> textoExibicao(const TField& campo) {
  if (campo.IsNull()) return std::nullopt;
  const fb::Column& coluna = campo.column();
  switch (coluna.type) {
    case fb::ColumnType::SmallInt:
    case fb::ColumnType::Integer:
    case fb::ColumnType::BigInt:
    case fb::ColumnType::Float:
    // Every numeric type goes through its string form, so the client always sees a comma decimal
    // with no trailing zeros.
    case fb::ColumnType::Double: return decimalComVirgula(campo.asString().value_or(""));
    case fb::ColumnType::Date: return br::formatDate(*campo.asDateTime());
    case fb::ColumnType::Time: return br::formatTime(*campo.asDateTime());
    case fb::ColumnType::Timestamp: return br::formatDateTime(*campo.asDateTime());
    case fb::ColumnType::Boolean: return *campo.asBool() ? "True" : "False";
    case fb::ColumnType::Blob: return campo.asBlob();
    default: return campo.asString();
  }
}

// One line of the search file: the first separator that no field holds,
// around and between the fields.
std::string linhaPesquisa(const std::vector<std::string>& campos) {
  // The separator is chosen again for each line, so lines in one file may use different ones. For
  // fields {"a;b","c"}, ";" appears in a field, so "^" is used and the line is "^a;b^c^\r", with a
  // separator before, between and after the fields and a lone CR at the end.
  for (std::string_view s : kSeparadores) {
    if (std::any_of(campos.begin(), campos.end(),
                    [&](const std::string& c) { return c.find(s) != std::string::npos; }))
      continue;
    std::string linha(s);
    for (const std::string& c : campos) {
      linha += c;
      linha += s;
    }
    linha += '\r';
    return linha;
  }
  // This is reached only when every one of the 17 separators appears in some field of the row. It
  // ends the whole search.
  throw Exception("Erro interno em TZYNMetodos.GetDAOSearch, faltaram separadores");
}

// Writes the buffer to the file and empties it, so the same string is reused for the next run of
// lines.
void anexa(int out, std::string& bloco, const fs::path& arquivo) {
  escreveTudo(out, bloco, arquivo);
  bloco.clear();
}

zyn::JsonValue textos(const std::vector<std::string>& lista) {
  zyn::JsonValue a = zyn::JsonValue::array();
  for (const std::string& s : lista) a.append(zyn::JsonValue::string(s));
  return a;
}

}  // namespace

// The field list is used as SQL text. String elements go in as written and other elements as their
// JSON, and table and condition are appended unchanged. An empty list returns an array holding one
// null JSON value and runs no query.
rpc::JsonArray TZYNMetodos::GetDadosCadastrais(const std::string& prTabela, const std::string& prCondicao,
                                               rpc::JsonArray prCampos) {
  if (prCampos.value.elements().empty()) return rpc::JsonArray{zyn::JsonValue()};
  std::string sql = "select ";
  for (size_t i = 0; i < prCampos.value.elements().size(); ++i) {
    const zyn::JsonValue& campo = prCampos.value.elements()[i];
    sql += (i ? "," : "") + (campo.isString() ? campo.text() : campo.toJson());
  }
  sql += " from " + prTabela + " " + prCondicao;

  // The section's shared PID query is used, so it is closed first to drop any earlier result.
  // CloseOnExit closes it again on return or on a throw.
  SecaoPID secao(util(), "TZYNMetodos.GetDadosCadastrais");
  TSQLQueryZYN& q = util().FPIDSQLQuery();
  q.Close();
  q.setSQL(sql);
  const CloseOnExit fecha{q};
  q.openOrRaise();
  rpc::JsonArray resposta;
  for (; !q.Eof(); q.Next()) {
    zyn::JsonValue linha = zyn::JsonValue::object();
    for (size_t i = 0; i < q.FieldCount(); ++i)
      linha.add(q.Fields(i).FieldName(), zyn::JsonValue::string(textoExibicao(q.Fields(i)).value_or("")));
    resposta.value.append(std::move(linha));
  }
  return resposta;
}

rpc::JsonArray TZYNMetodos::GetDAOSearch(const std::string& prCommandText) {
  TSQLConnectionZYN* conexao = nullptr;
  {
    SecaoPID secao(util(), "TZYNMetodos.GetDAOSearch");
    conexao = getConexaoSessaoDataSnap("TZYNMetodos.GetDAOSearch");
  }
  if (conexao == nullptr)
    throw Exception("Erro interno em function TZYNMetodos.GetDAOSearch. Connection=nil");
  TSQLQueryZYN query(conexao);
  EscopoTransacao transacao(*conexao, true);

  // The share's temporary folder is walked without following a link; the
  // file is made new under its name (never written through what another
  // machine left there), and a leftover that stays makes the next number be
  // tried.
  const fs::path modulos = InstallationLayout(globais().deps().baseDir).modulesDir();
  fs::create_directories(modulos);
  const PastaSemLinks pasta = PastaSemLinks::abre(modulos).subpasta("temp", true);
  std::string nome;
  std::optional<UniqueFd> criado;
  // Each attempt takes a new sequence number. Any leftover entry with that name is removed, and
  // creation is tried again until one succeeds, so the returned name always belongs to a file
  // created by this call.
  while (!criado) {
    nome = "DAOSearch_" + std::to_string(globais().contadores().proximoSeqTmp()) + ".tmp";
    pasta.removeEntrada(nome);
    criado = pasta.criaNovo(nome);
  }
  const UniqueFd out = std::move(*criado);
  const fs::path arquivo = pasta.caminho() / nome;

  // The reply has two texts: the file name (without folder), then the header. The rows themselves
  // reach the client only through the file.
  std::vector<std::string> resposta{nome};

  query.setSQL(prCommandText);
  query.openOrRaise();
  std::string cabecalho;
  // The header always joins field names with ";", whatever separator the row lines choose.
  for (size_t i = 0; i < query.FieldCount(); ++i) cabecalho += (i ? ";" : "") + query.Fields(i).FieldName();
  resposta.push_back(cabecalho);

  std::string bloco;
  std::vector<std::string> campos(query.FieldCount());
  for (; !query.Eof(); query.Next()) {
    for (size_t i = 0; i < campos.size(); ++i) campos[i] = textoExibicao(query.Fields(i)).value_or("null");
    // Each line is built first and then converted to Windows-1252, so the separator is checked
    // against the field texts before the conversion.
    bloco += toWin1252(linhaPesquisa(campos));
    if (bloco.size() >= kTamanhoBloco) anexa(out.get(), bloco, arquivo);
  }
  // This final write sends whatever is left below the 512 KiB threshold, and may write nothing
  // when the last row just triggered a write.
  anexa(out.get(), bloco, arquivo);
  query.Close();
  // The commit comes only after every row is in the file.
  transacao.commit();
  return rpc::JsonArray{textos(resposta)};
}

// Counts rows for the company across six tables and reports true if any has one. The last table is
// matched on its client column, with the company code as the value.
bool TZYNMetodos::getEmpresaPossuiMovimento(int32_t prCodEmp) {
  constexpr std::string_view kNome = "getEmpresaPossuiMovimento";
  static constexpr std::pair<std::string_view, std::string_view> kTabelas[] = {
      {"vkrd_empresas_tlan", "bdcodemp"}, {"vef_emp_tmovent", "bdcodemp"}, {"vef_emp_tmovsai", "bdcodemp"},
      {"vef_emp_tmovser", "bdcodemp"},    {"VRH_EMP_TCOLCON", "bdcodemp"}, {"VFIN_ESC_TFATURA", "bdcodcli"}};
  TrabalhoCommandText trabalho(globais().commandText(), std::string(kNome));
  int64_t total = 0;
  // The counts run in the job's transaction under its lock: a count with a
  // transaction of its own would end it, and close its own result, before
  // it is read.
  for (const auto& [tabela, coluna] : kTabelas) {
    // The company code is put into the statement as its decimal text.
    auto q = ExecuteCommandText("select count(*) Retorno from " + std::string(tabela) + " where " +
                                    std::string(coluna) + " = " + std::to_string(prCodEmp),
                                false, false);
    // A count that returns no result stops the check with an error rather than being taken as
    // zero.
    if (!q) throw EDatabaseError("A contagem de " + std::string(tabela) + " não retornou.");
    total += q->FieldByName("Retorno").asInt64().value_or(0);
  }
  return total > 0;
}

// Lists, for each linked product that already has conversion factors, the next factor code as
// "company-product-next". The inner join leaves out products with no factor at all. For company 1,
// product 20 and a highest factor of 3, the entry is "1-20-4".
rpc::JsonArray TZYNMetodos::GetListaFatConv() {
  SecaoPID secao(util(), "TZYNMetodos.GetListaFatConv");
  TSQLQueryZYN& q = util().FPIDSQLQuery();
  q.Close();
  q.setSQL(
      " select TPROD.BDCODEMP, tprod.bdcodprod, coalesce(tfatcon.bdcodfatcon, 0)+1 bdPROXCODFATCON from "
      "tcadpro_VINC "
      "tprod  inner join (select TFAT.BDCODEMP,tfat.bdcodprod, max(tfat.bdcodfatcon) bdcodfatcon from "
      "tfatconv tfat  "
      "group by TFAT.bdcodemp,  tfat.bdcodprod) tfatcon on (TFATCON.BDCODEMP = TPROD.BDCODEMP AND "
      "tfatcon.bdcodprod = "
      "tprod.bdcodprod) ");
  const CloseOnExit fecha{q};
  q.openOrRaise();
  rpc::JsonArray resposta;
  for (; !q.Eof(); q.Next())
    resposta.value.append(zyn::JsonValue::string(q.FieldByName("BDCODEMP").asString().value_or("") + "-" +
                                                 q.FieldByName("BDCODPROD").asString().value_or("") + "-" +
                                                 q.FieldByName("BDPROXCODFATCON").asString().value_or("")));
  return resposta;
}

void registrarArquivosECargas(rpc::ClassDefinition<TZYNMetodos>& zyn,
                              rpc::ClassDefinition<TAtendimentoWebMetodos>& atendimento) {
  // Each method is exposed to clients under the quoted name, and its arguments are taken by the
  // listed parameter names.
  zyn.method("Executa_Delete", &TZYNMetodos::Executa_Delete, {"prParametrosX"})
      .method("CreateExternalFile", &TZYNMetodos::CreateExternalFile, {"prTerminal"})
      .method("DeleteFileBridgeZYN", &TZYNMetodos::DeleteFileBridgeZYN, {"AFileName"})
      .method("enviaArquivoBancoZYN", &TZYNMetodos::enviaArquivoBancoZYN, {"prArquivo"})
      .method("executaScriptInsertInto", &TZYNMetodos::executaScriptInsertInto,
              {"prTabela", "prTabelaB64", "camposMatching"})
      .method("ExecutaScriptImportacaoHugefile", &TZYNMetodos::ExecutaScriptImportacaoHugefile, {"prLista"})
      .method("Executa_Script_ImportacaoConcorrentes", &TZYNMetodos::Executa_Script_ImportacaoConcorrentes,
              {"prInserts"})
      .method("UpdateTemporaryTable", &TZYNMetodos::UpdateTemporaryTable, {"prSql"})
      .method("SetDropTablesImport", &TZYNMetodos::SetDropTablesImport, {"Values"})
      .method("ExecutaAtualizacaoTabelasPeloPush", &TZYNMetodos::ExecutaAtualizacaoTabelasPeloPush,
              {"prConteudoTabela"})
      .method("GetDadosCadastrais", &TZYNMetodos::GetDadosCadastrais, {"prTabela", "prCondicao", "prCampos"})
      .method("GetDAOSearch", &TZYNMetodos::GetDAOSearch, {"prCommandText"})
      .method("getEmpresaPossuiMovimento", &TZYNMetodos::getEmpresaPossuiMovimento, {"prCodEmp"})
      .method("GetListaFatConv", &TZYNMetodos::GetListaFatConv, {});
  atendimento.method("GetEmpresasAtendimentoWEB", &TAtendimentoWebMetodos::GetEmpresasAtendimentoWEB, {})
      .method("GetAtendimentosClienteWEB", &TAtendimentoWebMetodos::GetAtendimentosClienteWEB,
              {"prCodEmp", "prAtendimentoIdInicial", "prAtendimentoIdFinal", "prAssunto", "prDepartamento",
               "prStatus", "prDataPrevisaoInicial", "prDataPrevisaoFinal", "prDataAbertoInicial",
               "prDataAbertoFinal", "prDataRetornoInicial", "prDataRetornoFinal", "prUltimaInteracaoInicial",
               "prUltimaInteracaoFinal", "prAberturaTela"})
      .method("AdicionarAnexoTramites", &TAtendimentoWebMetodos::AdicionarAnexoTramites,
              {"prCodEmpresa", "prAtendimentoId", "prCodigoTramite", "prArquivos"})
      .method("RetornaTramitesAtendimento", &TAtendimentoWebMetodos::RetornaTramitesAtendimento,
              {"prEmpresa", "prIdAtendimento"})
      .method("AdicionarInteracaoAtendimentoWeb", &TAtendimentoWebMetodos::AdicionarInteracaoAtendimentoWeb,
              {"prCodEmpresa", "prAtendimentoId", "prDataPrevisao", "prStatus", "prLogin",
               "prClientePodeFinalizar", "prInteracao", "pruuid"});
}

}  // namespace zyn::remote_methods
