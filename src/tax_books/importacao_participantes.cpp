// The participant import (TImportacaoParticipanteMetodos): one session's
// step at a time on the participant connection under FParticipanteMutex.
// Statements outside a command-text transaction commit one by one; a
// failing one goes to the command log and the step goes on.

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "common/diagnostics/text_log.h"
#include "common/text/text.h"
#include "database/import_records.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "tax_books/importacao.h"
#include "tax_books/registros_json.h"

namespace zyn::tax_books {

using remote_methods::EscopoLogMutex;
using remote_methods::TGeraChavesServidor;
using remote_methods::TImportacaoParticipanteMetodos;
using remote_methods::TransacaoCommandText;
using remote_methods::TZYNMetodos;

namespace {

// Runs one participant import step. The request is read and checked into DadosPasso. Then, holding
// the connection's lock, the step fills the to-validate table from the request's records or from
// the session's rows in TMP_TTERCEIRO_TEMP, runs the validating procedure, gives keys to new
// participants when cadastros are imported, and answers the session's rows. PassoParticipantes
// holds the connection and lock given by conexaoImportacao and wraps each statement. The
// temporaria flag picks the file-based path at every stage. DeletarDados removes rows by the
// values of one column, and AlteracaoPartGrid finds a duplicate of an edited participant and moves
// its dependents to it.
constexpr std::string_view kTabela = "TMP_TTERCEIRO";
// Emptied before each fill, so it only ever holds the current step's rows.
constexpr std::string_view kTabelaAValidar = "TMP_TTERCEIRO_A_VALIDAR";

// The argument of a step, read and checked before any statement.
struct DadosPasso {
  int32_t sessao = 0;
  // Points into the request, so it is valid only while the request object lives.
  const JsonValue* registros = nullptr;
  bool lancamentoManual = false, gerarInconsistencias = false, sempreAtualizar = false,
       importarCadastros = false, temporaria = false;
  // When it differs from sessao on the non-temporary path, TMP_TTERCEIRO rows are moved from it to
  // sessao.
  int32_t sessaoAnterior = 0;
  int32_t tipoVinculo = 0;
  // DADOS_AUXILIARES
  int32_t codEmp = 0, referencia = 0, codTipo = 0;
  // This flag and the three fields above keep their defaults when DADOS_AUXILIARES is missing, is
  // not an object or is short.
  bool push = false;
};

// Reads by position, not by name: the first four members are company, reference, type and push.
// Example: {"a":3,"b":12,"c":1} sets codEmp 3, referencia 12 and codTipo 1, then at(3) throws,
// push stays false, and the log records a size of 3. Fields already read keep their values when a
// later read throws.
void leDadosAuxiliares(TImportacaoParticipanteMetodos& m, const JsonValue& dados, DadosPasso& passo) {
  const JsonValue* auxiliares = dados.find("DADOS_AUXILIARES");
  if (auxiliares == nullptr || !auxiliares->isObject()) return;
  const auto& membros = auxiliares->members();
  try {
    passo.codEmp = inteiroAuxiliar(membros.at(0).value);
    passo.referencia = inteiroAuxiliar(membros.at(1).value);
    passo.codTipo = inteiroAuxiliar(membros.at(2).value);
    passo.push = booleanoAuxiliar(membros.at(3).value);
  } catch (const std::exception&) {
    if (TGravaLogArquivoTXT* log = m.globais().deps().textLog)
      log->setLog("Erro ao pegar wCodEmp, wRef ou wCodTipo. Linha 9209",
                  "wDadosAuxPair.Size = " + std::to_string(membros.size()), true, true, false, true, "", 7);
  }
}

// Every member is required under its exact name, spaces and accents included, and a fault raises
// before any statement runs.
DadosPasso leDados(TImportacaoParticipanteMetodos& m, const JsonValue& dados) {
  if (!dados.isObject()) argumentoInvalido("Esperado um objeto JSON.");
  DadosPasso p;
  p.sessao = jsonRequiredInt(dados, "Sessao", argumentoSemChave);
  p.registros = &jsonRequired(dados, "Registros", argumentoSemChave);
  if (!p.registros->isArray()) argumentoInvalido("\"Registros\" deve ser uma lista.");
  p.lancamentoManual = jsonRequiredBool(dados, "Lançamento manual", argumentoSemChave);
  p.gerarInconsistencias = jsonRequiredBool(dados, "Gerar inconsistencias", argumentoSemChave);
  p.sempreAtualizar = jsonRequiredBool(dados, "Sempre atualizar dados", argumentoSemChave);
  p.importarCadastros = jsonRequiredBool(dados, "IMPORTAR_CADASTROS", argumentoSemChave);
  p.temporaria = jsonRequiredBool(dados, "TEMPORARIA", argumentoSemChave);
  p.sessaoAnterior = jsonRequiredInt(dados, "SESSAO_ANTERIOR", argumentoSemChave);
  p.tipoVinculo = jsonRequiredInt(dados, "Tipo de vinculo do registro", argumentoSemChave);
  leDadosAuxiliares(m, dados, p);
  return p;
}

// One step's statements on the participant connection, each committed by
// itself.
class PassoParticipantes {
 public:
  // The connection kind is taken by value and moved into the member.
  PassoParticipantes(TImportacaoParticipanteMetodos& m, ConexaoImportacao kind)
      : m_(m), importacao_(std::move(kind)) {}

  void ExecSql(const std::string& sql) {
    m_.ExecuteNewConnectionCommandText(importacao_.conexao.get(), sql, true);
  }
  std::unique_ptr<TSQLQueryZYN> OpenSql(const std::string& sql) {
    return m_.ExecuteNewConnectionCommandText(importacao_.conexao.get(), sql, false);
  }

  // After the table is emptied, each parsed record gives one insert with BDSESSAO left out of both
  // the columns and the values; an empty list leaves the table empty.
  void InserirRegistrosAValidar(const JsonValue& prRegistros) {
    ExecSql("delete from " + std::string(kTabelaAValidar));
    const std::vector<std::string> semSessao = {"BDSESSAO"};
    for (const auto& registro : ParseToArray<TParticipanteClientServidor>(prRegistros))
      ExecSql("insert into " + std::string(kTabelaAValidar) + "(" + registro->GetSqlCampos(semSessao, ", ") +
              ") values(" + registro->GetSqlValores(semSessao, ", ") + ");");
  }

  // Copies eight columns of the session's staged file rows into the to-validate table.
  void InserirRegistrosAValidarFromTempTable(int32_t prSessao) {
    ExecSql("DELETE FROM TMP_TTERCEIRO_A_VALIDAR");
    ExecSql(
        "INSERT INTO TMP_TTERCEIRO_A_VALIDAR (BDEDITCHAVE, BDCODTER, BDCGCTER, BDIETER, BDAPELIDOTER, "
        "BDNOMETER, "
        "BDCODCID, BDCODPAIS) SELECT BDEDITCHAVE, BDCODTER, BDCGCTER, BDIETER, BDAPELIDOTER, BDNOMETER, "
        "BDCODCID, "
        "BDCODPAIS FROM TMP_TTERCEIRO_TEMP WHERE BDSESSAO = " +
        std::to_string(prSessao));
  }

  // Moves TMP_TTERCEIRO rows, not to-validate rows, from the previous session to the current one.
  // Example: sessions 12 and 9 give "UPDATE TMP_TTERCEIRO SET BDSESSAO = 12 WHERE BDSESSAO = 9".
  void UpdateSessaoAValidarFromTempTable(int32_t prSessao, int32_t prSessaoAnterior) {
    ExecSql("UPDATE TMP_TTERCEIRO SET BDSESSAO = " + std::to_string(prSessao) +
            " WHERE BDSESSAO = " + std::to_string(prSessaoAnterior));
  }

  // The fifth argument is always false, and the reference and company are not passed on this path.
  void AtualizarRegistrosNaBase(const DadosPasso& p, int32_t prVINCPORCNPJ_IE) {
    ExecSql("execute procedure SP_ATUALIZAR_TMP_TTERCEIRO(" + std::to_string(p.sessao) + ", " +
            sqlBool(p.lancamentoManual) + ", " + sqlBool(p.gerarInconsistencias) + ", " +
            sqlBool(p.sempreAtualizar) + ", " + sqlBool(false) + ", " + std::to_string(p.codTipo) + ", " +
            std::to_string(p.tipoVinculo) + ", " + std::to_string(prVINCPORCNPJ_IE) + ")");
  }

  // The file-based validation runs in a command-text transaction of its own.
  void AtualizarRegistrosNaBaseHugeFile(const DadosPasso& p) {
    // The transaction object lasts only for this call.
    TransacaoCommandText transacao(m_.globais().commandText(), importacao_.conexao.get(), importacao_.trava);
    m_.ExecuteCommandText("EXECUTE PROCEDURE SP_ATUALIZA_TMP_TTERCEIRO_TEMP(" + std::to_string(p.sessao) +
                              ", " + sqlBool(p.sempreAtualizar) + ", " + sqlBool(p.gerarInconsistencias) +
                              ", " + std::to_string(p.referencia) + ", " + std::to_string(p.codEmp) + ", " +
                              (p.push ? "'TRUE'" : "'FALSE'") + ", " + std::to_string(p.tipoVinculo) + ")",
                          true, false, importacao_.conexao.get(), importacao_.trava);
  }

  // Only null keys are counted here. GROUP BY yields no row when there are none, so the step
  // returns without asking for keys. The query is released before the key service and the
  // procedure run. GetCodigoTerceiro(count) answers the value passed as the last key.
  void GeraChaveRegHugeFileForTpIntegracao(int32_t prSessao) {
    auto query = OpenSql("SELECT COUNT(1) BDQTDREG FROM TMP_TTERCEIRO_TEMP T WHERE T.BDSESSAO = " +
                         std::to_string(prSessao) + " AND BDEDITCHAVE IS NULL GROUP BY T.BDSESSAO");
    if (!query || !query->Active() || query->IsEmpty()) return;
    const auto quantidade = static_cast<int32_t>(query->FieldByName("BDQTDREG").asInt64().value_or(0));
    query.reset();
    TZYNMetodos zyn(m_.globais());
    const int32_t ultimo = zyn.GetCodigoTerceiro(quantidade);
    ExecSql("EXECUTE PROCEDURE SP_GERACODIGOS_TTERCEIRO(" + std::to_string(prSessao) + ", " +
            std::to_string(ultimo) + ")");
  }

  // Selects rows whose key is 0, not null.
  Registros<TParticipanteClientServidor> GetNovosParticipantes(int32_t prSessao) {
    auto query =
        OpenSql("SELECT * from " + std::string(kTabela) + " WHERE (BDSESSAO = " + std::to_string(prSessao) +
                ") and (BDEDITCHAVE = 0) ORDER BY BDSESSAO, BDEDITCHAVE, BDCODTER");
    return ParseToArray<TParticipanteClientServidor>(*query);
  }

  // Each participant whose key is null or 0 gets its own block of one key; keys already set are
  // kept. An empty list returns before any key object is made.
  void SetChavesNovosParticipantes(Registros<TParticipanteClientServidor>& prParticipantes) {
    if (prParticipantes.empty()) return;
    TZYNMetodos zyn(m_.globais());
    for (auto& p : prParticipantes)
      if (p->BDEDITCHAVE().Null() || p->BDEDITCHAVE().Valor() == 0)
        p->BDEDITCHAVE().SetValor(zyn.GetCodigoTerceiro(1));
  }

  // Every field is written (an empty exclusion list), matching the row by session and BDCODTER.
  void UpdateRegistrosNovosParticipantes(const Registros<TParticipanteClientServidor>& prParticipantes) {
    for (const auto& p : prParticipantes)
      ExecSql("update " + std::string(kTabela) + " set " + p->GetSqlCampoValor({}, ", ") + " where " +
              p->BDSESSAO().GetCondicaoSql(TCondicao::tcIgual) + " and " +
              p->BDCODTER().GetCondicaoSql(TCondicao::tcIgual));
  }

  JsonValue GetRegistros(int32_t prSessao) {
    auto query =
        OpenSql("select * from " + std::string(kTabela) + " where BDSESSAO = " + std::to_string(prSessao));
    return ToJsonWith<TParticipanteClientServidor>(*query);
  }

 private:
  TImportacaoParticipanteMetodos& m_;
  ConexaoImportacao importacao_;
};

// The lock is taken before the request is read, so a bad request raises while holding it, and
// lock_guard releases it. The stages run in a fixed order: fill, move the session, validate, give
// keys, answer. A temporary step answers an object without Registros.
rpc::JsonObject AtualizarDados(TImportacaoParticipanteMetodos& m, const rpc::JsonObject& prDados,
                               int32_t prVINCPORCNPJ_IE) {
  TServidorMetodosGlobais& g = m.globais();
  const ConexaoImportacao kind = conexaoImportacao(g, TipoImportacao::Participantes);
  EscopoLogMutex log(g.commandText(), "TImportacaoParticipanteMetodos.AtualizarDados - FParticipanteMutex");
  std::lock_guard trava(*kind.trava);
  JsonValue resposta = JsonValue::object();
  const DadosPasso p = leDados(m, prDados.value);
  PassoParticipantes passo(m, kind);

  if (p.temporaria)
    passo.InserirRegistrosAValidarFromTempTable(p.sessao);
  else
    passo.InserirRegistrosAValidar(*p.registros);
  // The session move applies only to the non-temporary path, and only when the two sessions
  // differ.
  if (!p.temporaria && p.sessaoAnterior != p.sessao)
    passo.UpdateSessaoAValidarFromTempTable(p.sessao, p.sessaoAnterior);

  if (p.temporaria)
    passo.AtualizarRegistrosNaBaseHugeFile(p);
  else
    passo.AtualizarRegistrosNaBase(p, prVINCPORCNPJ_IE);

  if (p.importarCadastros) {
    if (p.temporaria) {
      passo.GeraChaveRegHugeFileForTpIntegracao(p.sessao);
    } else {
      auto novos = passo.GetNovosParticipantes(p.sessao);
      passo.SetChavesNovosParticipantes(novos);
      passo.UpdateRegistrosNovosParticipantes(novos);
    }
  }
  if (!p.temporaria) resposta.add("Registros", passo.GetRegistros(p.sessao));
  return {std::move(resposta)};
}

// The first member's name is the column and its list holds the values; other members are ignored.
// Example: {"BDCODTER":[5,"7"]} gives two deletes. Every value is checked before any delete, so
// one bad value deletes nothing.
void DeletarDados(TImportacaoParticipanteMetodos& m, const rpc::JsonObject& prDados) {
  TServidorMetodosGlobais& g = m.globais();
  const auto& membros = prDados.value.members();
  if (membros.empty() || !membros.front().value.isArray())
    argumentoInvalido("Esperada uma coluna com uma lista.");
  // The name enters the statement as a column: it must be one of the table.
  const std::string coluna = membros.front().name;
  // The name must pass the identifier check and then VerificaNomes against TMP_TTERCEIRO before it
  // enters the statement.
  if (!TGeraChavesServidor::identificadorValido(coluna))
    argumentoInvalido("Coluna inválida: " + coluna + ".");
  g.geraChaves().VerificaNomes(kTabela, {coluna});
  std::vector<int64_t> valores;
  for (const JsonValue& elemento : membros.front().value.elements()) {
    const std::string texto = textoDoValor(elemento);
    if (!TGeraChavesServidor::valorLiteralValido(texto, TGeraChavesServidor::ModoLiteral::kInteiro))
      argumentoInvalido("\"" + texto + "\" não é um número inteiro.");
    valores.push_back(std::stoll(texto));
  }

  EscopoLogMutex log(g.commandText(), "TImportacaoParticipanteMetodos.DeletarDados");
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "IniciaTransacaoCommandText - DeletarDados");
  for (int64_t valor : valores)
    trabalho.executa(
        "delete from " + std::string(kTabela) + " where " + coluna + " = " + std::to_string(valor), true);
}

// Both candidates of the duplicate search, the first row of each.
std::string sqlDuplicado(int32_t prEditChave, const std::string& prCPFCNPJ, const std::string& prIE,
                         const std::string& prNome, int32_t prVinculoPart) {
  // %ORD% is filled with the candidate's rank, and the edited participant is excluded from its own
  // search.
  const std::string base =
      "SELECT FIRST 1 %ORD% BDORD, T.BDEDITCHAVE FROM TMP_TTERCEIRO T WHERE T.BDEDITCHAVE <> " +
      std::to_string(prEditChave) + " AND ";
  // Both IEs go through SP_RETORNA_NUMEROS before comparison, and a null stored IE becomes ''.
  const std::string mesmaIE =
      "(SELECT BDNUMERO FROM SP_RETORNA_NUMEROS(COALESCE(T.BDIETER, ''))) = "
      "(SELECT BDNUMERO FROM SP_RETORNA_NUMEROS(" +
      quotedSql(prIE) + "))";
  std::string c1, c2;
  // With no CPF/CNPJ but a name, both candidates search by name and exclude BDCODPAIS 30.
  // Otherwise candidate 1 needs the same CNPJ and IE, and candidate 2 the CNPJ alone, unless the
  // link type is 1. An empty CPF/CNPJ with an empty name takes the CNPJ branch with ''.
  if (prCPFCNPJ.empty() && !prNome.empty()) {
    c1 = c2 = "T.BDNOMETER = " + quotedSql(prNome) + " AND T.BDCODPAIS <> 30";
  } else {
    const std::string cnpj = "T.BDCGCTER = " + quotedSql(prCPFCNPJ);
    c1 = cnpj + " AND " + mesmaIE;
    c2 = prVinculoPart == 1 ? c1 : cnpj;
  }
  const auto candidato = [&](const std::string& ordem, const std::string& condicao) {
    std::string s = base;
    // Replaces the five characters of the one %ORD% placeholder.
    s.replace(s.find("%ORD%"), 5, ordem);
    return "SELECT * FROM (" + s + condicao + ")";
  };
  // ORDER BY 1 sorts on BDORD, so a candidate-1 match comes before a candidate-2 match.
  return candidato("1", c1) + " UNION ALL " + candidato("2", c2) + " ORDER BY 1";
}

// With no duplicate, the edit key is echoed back with FALSE. With one, the dependents are moved to
// the duplicate, BDPARTEXIST_FIS tells whether the duplicate exists in TTERCEIRO, and the edited
// row is moved to session 0.
rpc::JsonObject AlteracaoPartGrid(TImportacaoParticipanteMetodos& m, int32_t prIDTerminal,
                                  int32_t prEditChave, const std::string& prCPFCNPJ, const std::string& prIE,
                                  const std::string& prNome, int32_t prVinculoPart) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "AlteracaoPartGrid");
  JsonValue resposta = JsonValue::object();
  std::optional<int64_t> duplicado;
  if (auto query = trabalho.executa(sqlDuplicado(prEditChave, prCPFCNPJ, prIE, prNome, prVinculoPart), false);
      query && query->Active() && !query->IsEmpty())
    duplicado = query->FieldByName("BDEDITCHAVE").asInt64();

  if (!duplicado) {
    resposta.add("BDEDITCHAVE", JsonValue::string(std::to_string(prEditChave)));
    resposta.add("BDPARTEXIST_FIS", JsonValue::string("FALSE"));
    return {std::move(resposta)};
  }
  const std::string chaveDuplicado = std::to_string(*duplicado);
  resposta.add("BDEDITCHAVE", JsonValue::string(chaveDuplicado));
  trabalho.executa("EXECUTE PROCEDURE SP_ALTERA_DEPENDENTE_TER(" + std::to_string(prIDTerminal) + ", " +
                       std::to_string(prEditChave) + ", " + chaveDuplicado + ")",
                   true);
  bool existe = false;
  // A failed query leaves existe false.
  if (auto query = trabalho.executa("SELECT * FROM TTERCEIRO WHERE BDCODTER = " + chaveDuplicado, false))
    existe = query->Active() && !query->IsEmpty();
  resposta.add("BDPARTEXIST_FIS", JsonValue::string(existe ? "TRUE" : "FALSE"));
  trabalho.executa("UPDATE TMP_TTERCEIRO SET BDSESSAO = 0 WHERE BDEDITCHAVE = " + std::to_string(prEditChave),
                   true);
  return {std::move(resposta)};
}

}  // namespace

// Each name list follows the function's parameters after the object, in order.
void registraImportacaoParticipantes(rpc::ClassRegistry& registry) {
  registry.extend<TImportacaoParticipanteMetodos>("TImportacaoParticipanteMetodos")
      .method("AtualizarDados", &AtualizarDados, {"prDados", "prVINCPORCNPJ_IE"})
      .method("DeletarDados", &DeletarDados, {"prDados"})
      .method("AlteracaoPartGrid", &AlteracaoPartGrid,
              {"prIDTerminal", "prEditChave", "prCPFCNPJ", "prIE", "prNome", "prVinculoPart"});
}

}  // namespace zyn::tax_books
