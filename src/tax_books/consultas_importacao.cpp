// The small questions and updates the import clients send around the
// linking (TZYNMetodos): staged participants' state and display data, the
// product-participant links, the participants to refresh, a product
// session's final steps and reference month, the mark of the desktop-systems
// import, a forced exchange with the vendor portal and the database password.

#include <chrono>
#include <string>

#include "common/config/secrets.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/servicos_host.h"
#include "rpc/session.h"
#include "tax_books/importacao.h"

namespace zyn::tax_books {

using remote_methods::TGeraChavesServidor;
using remote_methods::TZYNMetodos;

namespace {

// Answered both when no portal thread is running and when the thread does not acknowledge within
// the waiting bound, so the caller cannot tell the two cases apart from the text.
constexpr std::string_view kSemRespostaPortal = "O envio de dados ao portal não respondeu.";

// A NULL field reads as an empty string, so callers test for emptiness instead of nullness. For
// example, a participant with no city gives "" for BDNOMCID.
std::string textoCampo(const TSQLQueryZYN& q, std::string_view nome) {
  return q.FieldByName(nome).asString().value_or("");
}

// Codes that enter the statement unquoted must be one integer each.
std::string codigoInteiro(const JsonValue& dados, std::string_view nome) {
  // A missing key goes to argumentoSemChave. A boolean, null or object value becomes empty text
  // through textoDoValor and is then refused by the integer check below. The value is trimmed, so
  // " 42" passes and is returned as "42".
  const std::string bruto = textoDoValor(jsonRequired(dados, nome, argumentoSemChave));
  const std::string texto(trim(bruto));
  if (!TGeraChavesServidor::valorLiteralValido(texto, TGeraChavesServidor::ModoLiteral::kInteiro))
    argumentoInvalido(std::string(nome) + " deve ser um número inteiro: " + texto);
  return texto;
}

// Finds the order number of a product-participant link in the product staging table, or derives
// the next one and writes the link when INS_PROPART is true. COD_PRO and COD_TER are checked
// before any statement because they are spliced in unquoted; the two text keys go through
// quotedSql.
rpc::JsonObject getExisteProPart(TZYNMetodos& m, const rpc::JsonObject& prProPart) {
  const JsonValue& dados = prProPart.value;
  const std::string codPro = codigoInteiro(dados, "COD_PRO");
  const std::string codTer = codigoInteiro(dados, "COD_TER");
  const std::string codEntrada = textoDoValor(jsonRequired(dados, "COD_ENTRADA", argumentoSemChave));
  const std::string descUnica = textoDoValor(jsonRequired(dados, "DESC_UNICA", argumentoSemChave));

  // The job holds the products' lock and transaction until the function returns, so the lookup,
  // the MAX read and the insert all run under one lock and one transaction.
  TrabalhoImportacao trabalho(m, TipoImportacao::Produtos, "getExisteProPart");
  std::string ordem;
  {
    auto q = trabalho.executa(std::string(" SELECT FIRST 1 BDORDEM FROM TMP_TCADPRO_PART ") +
                                  " WHERE BDCODPROD = " + codPro + " AND BDCODTER = " + codTer +
                                  " AND BDCODENTRADA = " + quotedSql(codEntrada) +
                                  " AND BDDESCPRODBUSCA = " + quotedSql(descUnica) + " ORDER BY BDORDEM DESC",
                              false);
    // DESC picks the highest existing order for the same product, participant, entry code and
    // description. A query that failed is not active and is treated like no match, so it falls
    // through to the derivation below.
    if (q->Active() && !q->IsEmpty()) ordem = textoCampo(*q, "BDORDEM");
  }
  if (ordem.empty()) {
    // MAX over no rows is NULL, and NULL+1 stays NULL, so a product with no links reads as empty
    // text; the next line turns that, or a computed 0, into 1. With orders 1 and 4 present, the
    // answer is 5.
    auto q = trabalho.executa(
        "SELECT MAX(BDORDEM)+1 BDORDEM FROM TMP_TCADPRO_PART WHERE BDCODPROD = " + codPro, false);
    // Unlike the lookup, a failure here raises instead of quietly answering an empty order.
    q->raiseIfClosed();
    ordem = q->IsEmpty() ? "" : textoCampo(*q, "BDORDEM");
    if (ordem.empty() || ordem == "0") ordem = "1";
    if (booleanoAuxiliar(jsonRequired(dados, "INS_PROPART", argumentoSemChave))) {
      // The derived text is parsed back to an int, so a non-integer result raises EConvertError
      // before the write.
      const int32_t nOrdem = inteiroAuxiliar(JsonValue::string(ordem));
      // MATCHING on product, entry code, description and participant updates the row of an
      // existing link instead of adding a second one. The product code fills both BDEDITCHAVE and
      // BDCODPROD. SESSAO and COD_EMP are read as integers from their text.
      trabalho.executa(
          "UPDATE OR INSERT INTO TMP_TCADPRO_PART(BDORDEM, BDSESSAO, BDEDITCHAVE, BDCODPROD, BDCODTER, "
          "BDCODENTRADA, BDDESCPRODBUSCA, BDCODEMP) VALUES (" +
              std::to_string(nOrdem) + ", " +
              std::to_string(inteiroAuxiliar(jsonRequired(dados, "SESSAO", argumentoSemChave))) + ", " +
              std::to_string(inteiroAuxiliar(JsonValue::string(codPro))) + ", " +
              std::to_string(inteiroAuxiliar(JsonValue::string(codPro))) + ", " +
              std::to_string(inteiroAuxiliar(JsonValue::string(codTer))) + ", " + quotedSql(codEntrada) +
              ", " + quotedSql(descUnica) + ", " +
              std::to_string(inteiroAuxiliar(jsonRequired(dados, "COD_EMP", argumentoSemChave))) +
              ") MATCHING(BDCODPROD, BDCODENTRADA, BDDESCPRODBUSCA, BDCODTER)",
          true);
      ordem = std::to_string(nOrdem);
    }
  }
  // Without INS_PROPART the derived order is answered but nothing is written, so repeated calls
  // answer the same new number.
  JsonValue resposta = JsonValue::object();
  resposta.add("ORDEM", JsonValue::string(ordem));
  return {std::move(resposta)};
}

// Its own connection, each statement committed by itself; the month of the
// competence procedure comes from the unit's clock.
std::string getJSonCNPJParticipantes(TZYNMetodos& m, int32_t prDias) {
  // The connection comes from the factory rather than from a kind's slot, so this method takes
  // none of the import locks.
  auto conexao = m.globais().deps().connectDb.criaeRetornaSQLConnectionBanco();
  TSQLQueryZYN query(conexao.get());
  // The competence is set from the clock, formatted as yyyymm, on the same connection before the
  // participant query runs.
  query.setSQL("execute procedure sp_seta_competencia(" +
               br::formatDateTime(m.globais().recursosExternos().clock().now(), "yyyymm") + ")");
  query.ExecSQL();

  // -1 selects only participants flagged for a push. Any other value selects participants never
  // updated, or last updated at least prDias days ago, through the DIAS parameter.
  const std::string filtro =
      prDias == -1 ? " WHERE (BDIAT_INC_ATU_PUSH = " + quotedSql("TRUE") + ")"
                   : std::string(" WHERE(BDDATAATU IS NULL) OR (BDDATAATU <= ADDDAY(CURRENT_DATE, :DIAS))");
  // The outer query keeps only documents of exactly 18 characters, as measured by char_length in
  // the inner select, whatever the filter.
  query.setSQL(std::string(" select BDCGCTER, BDIETER from (") +
               " select T.BDCGCTER, V.BDIETER, char_length(T.BDCGCTER) as BDCPFCNPJ " + " from TTERCEIRO T" +
               " left outer join VW_TTERCEIRO V on T.BDCODTER = V.BDCODTER" + filtro +
               " ) where BDCPFCNPJ = 18");
  // The parameter is negated so that ADDDAY moves back in time. For example, prDias 30 binds DIAS
  // = -30 and keeps rows with BDDATAATU on or before the day 30 days before CURRENT_DATE. It is
  // bound only in the branch whose filter contains :DIAS.
  if (prDias != -1) query.ParamByName("DIAS").setInt64(-static_cast<int64_t>(prDias));
  query.openOrRaise();
  JsonValue participantes = JsonValue::object();
  int linha = 0;
  // Members are numbered in read order (participante0, participante1 and so on) as object keys,
  // not as array elements.
  for (query.First(); !query.Eof(); query.Next()) {
    JsonValue p = JsonValue::object();
    p.add("Documento", JsonValue::string(textoCampo(query, "BDCGCTER")));
    p.add("IE", JsonValue::string(textoCampo(query, "BDIETER")));
    participantes.add("participante" + std::to_string(linha++), std::move(p));
  }
  query.Close();
  JsonValue resposta = JsonValue::object();
  resposta.add("Participantes", std::move(participantes));
  // The JSON text is produced before the flags are cleared, so the answer lists the flagged
  // participants even though the update below removes their flags.
  std::string texto = resposta.toJson();
  if (prDias == -1) {
    // This update has no WHERE clause: after a push read, every row of TTERCEIRO gets
    // BDIAT_INC_ATU_PUSH = 'FALSE'.
    query.setSQL("update TTERCEIRO SET BDIAT_INC_ATU_PUSH = " + quotedSql("FALSE"));
    query.ExecSQL();
  }
  return texto;
}

// Answers the state abbreviation of a staged participant found by its BDEDITCHAVE. Both joins are
// outer, so a participant without a city or state gives an empty answer, as do no row and a failed
// query.
std::string GetSiglaUfTerImp(TZYNMetodos& m, int32_t prCodTer) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "GetSiglaUfTerImp");
  auto q = trabalho.executa(
      "SELECT FIRST 1 UF.BDSIGLAUF FROM TMP_TTERCEIRO T LEFT OUTER JOIN TCIDADE C ON(C.BDCODCID = "
      "T.BDCODCID) "
      "LEFT OUTER JOIN TUF UF ON(UF.BDCODUF = C.BDCODUF) WHERE T.BDEDITCHAVE = " +
          std::to_string(prCodTer),
      false);
  return q->Active() && !q->IsEmpty() ? textoCampo(*q, "BDSIGLAUF") : "";
}

// True only when the inconsistency view has a row for both the code and the session; a failed
// query counts as consistent.
bool GetParticipanteIsInconsistente(TZYNMetodos& m, int32_t prCodTer, int32_t prSessaoTer) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "GetParticipanteIsInconsistente");
  auto q = trabalho.executa(
      "SELECT T.BDCODINCONSISTENCIA, T.BDSESSAO, T.BDCODTER FROM VEF_INCON_TTERCEIROS T WHERE T.BDCODTER = " +
          std::to_string(prCodTer) + " AND T.BDSESSAO = " + std::to_string(prSessaoTer),
      false);
  return q->Active() && !q->IsEmpty();
}

// Looks the staged participant up by document when prCpfCnpj is given, otherwise by its
// BDEDITCHAVE code. Each branch unions a row from the given session (BDORDENACAO 0) with one from
// any session (1), and the outer FIRST 1 ordered by BDORDENACAO prefers the session's own row.
rpc::JsonObject GetParticipanteIsValido(TZYNMetodos& m, int32_t prCodTer, int32_t prSessaoTer,
                                        const std::string& prCpfCnpj) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "GetParticipanteIsValido");
  const std::string sessao = std::to_string(prSessaoTer);
  std::string sql;
  if (!prCpfCnpj.empty()) {
    const std::string cnpj = quotedSql(prCpfCnpj);
    sql =
        "SELECT FIRST 1 T.BDINCONSISTENTE, T.BDCODUF FROM ( SELECT FIRST 1 T.BDINCONSISTENTE, "
        "COALESCE(C.BDCODUF, 0) BDCODUF, 0 AS BDORDENACAO FROM TMP_TTERCEIRO T LEFT OUTER JOIN TCIDADE C "
        "ON(C.BDCODCID = T.BDCODCID) WHERE T.BDSESSAO = " +
        sessao + " and T.BDCGCTER = " + cnpj +
        " UNION ALL SELECT FIRST 1 T.BDINCONSISTENTE, COALESCE(C.BDCODUF, 0) BDCODUF, 1 AS BDORDENACAO FROM "
        "TMP_TTERCEIRO T LEFT OUTER JOIN TCIDADE C ON(C.BDCODCID = T.BDCODCID) WHERE T.BDCGCTER = " +
        cnpj + "  ) T ORDER BY T.BDORDENACAO ";
  } else {
    const std::string codigo = std::to_string(prCodTer);
    sql =
        "SELECT FIRST 1 T.BDINCONSISTENTE, T.BDCODUF FROM ( SELECT FIRST 1  T.BDINCONSISTENTE, "
        "COALESCE(C.BDCODUF, 0) BDCODUF, 0 AS BDORDENACAO FROM TMP_TTERCEIRO T LEFT OUTER JOIN TCIDADE C "
        "ON(C.BDCODCID = T.BDCODCID) WHERE T.BDSESSAO = " +
        sessao + " and T.BDEDITCHAVE = " + codigo +
        " UNION ALL SELECT FIRST 1  T.BDINCONSISTENTE, COALESCE(C.BDCODUF, 0) BDCODUF, 1 AS BDORDENACAO FROM "
        "TMP_TTERCEIRO T LEFT OUTER JOIN TCIDADE C ON(C.BDCODCID = T.BDCODCID) WHERE T.BDEDITCHAVE = " +
        codigo + "  ) T ORDER BY T.BDORDENACAO ";
  }
  auto q = trabalho.executa(sql, false);
  bool valido = false;
  // Answered as "0" when no row is found; a row without a city also gives 0 through COALESCE.
  std::string uf = "0";
  if (q->Active() && !q->IsEmpty()) {
    const std::optional<int64_t> marca = q->FieldByName("BDINCONSISTENTE").asInt64();
    // A marker of 1 or 3 makes the participant invalid, while 0, 2 or NULL leaves it valid, as
    // does finding no row at all.
    valido = !(marca && *marca > 0 && *marca != 2);
    uf = textoCampo(*q, "BDCODUF");
  }
  JsonValue resposta = JsonValue::object();
  resposta.add("PART_VAL", JsonValue::boolean(valido));
  resposta.add("COD_UF", JsonValue::string(uf));
  return {std::move(resposta)};
}

// Answers an empty object when no row exists or the row's nickname is empty. Otherwise it answers
// the four fields of the first row, with the city name empty when the city join finds nothing.
rpc::JsonObject GetParticipanteTmp(TZYNMetodos& m, int32_t prCodTer) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "GetParticipanteTmp");
  auto q = trabalho.executa(
      "SELECT T.BDAPELIDOTER, T.BDNOMETER, T.BDCGCTER, C.BDNOMCID FROM TMP_TTERCEIRO T LEFT OUTER JOIN "
      "TCIDADE "
      "C ON(C.BDCODCID = T.BDCODCID) WHERE T.BDEDITCHAVE = " +
          std::to_string(prCodTer),
      false);
  // A failed query raises here rather than answering the empty object.
  q->raiseIfClosed();
  JsonValue resposta = JsonValue::object();
  if (q->IsEmpty() || textoCampo(*q, "BDAPELIDOTER").empty()) return {std::move(resposta)};
  resposta.add("APELIDO", JsonValue::string(textoCampo(*q, "BDAPELIDOTER")));
  resposta.add("NOME", JsonValue::string(textoCampo(*q, "BDNOMETER")));
  resposta.add("CGCTER", JsonValue::string(textoCampo(*q, "BDCGCTER")));
  resposta.add("NOMCID", JsonValue::string(textoCampo(*q, "BDNOMCID")));
  return {std::move(resposta)};
}

// A product session's final step: one statement with a lock and a
// transaction of its own.
void passoFinal(TZYNMetodos& m, std::optional<TipoImportacao> tipo, const std::string& sql, bool execucao) {
  // With no kind, the runner gets neither a connection nor a lock, and conexaoImportacao is not
  // called at all.
  if (!tipo) {
    m.ExecuteCommandText(sql, execucao, true, nullptr, nullptr);
    return;
  }
  // Asking for the products' connection opens it on first use.
  const ConexaoImportacao kind = conexaoImportacao(m.globais(), *tipo);
  m.ExecuteCommandText(sql, execucao, true, kind.conexao.get(), kind.trava);
}

void SetCommitCadPro_Part(TZYNMetodos& m, int32_t prSessao) {
  // Only the commit of the session's staged links is passed as an execution (true). The two
  // inconsistency procedures pass false, the flag the runner takes for a select, and their query
  // is discarded.
  passoFinal(m, TipoImportacao::Produtos,
             "EXECUTE PROCEDURE SP_COMMIT_TCADPRO_PART(" + std::to_string(prSessao) + ")", true);
}
void SetInconsistenciaCadPro_Part(TZYNMetodos& m, int32_t prSessao) {
  passoFinal(m, TipoImportacao::Produtos,
             "EXECUTE PROCEDURE SP_ATUALIZA_INCON_TCADPRO_PART(" + std::to_string(prSessao) + ")", false);
}
void SetInconsistenciaNCM(TZYNMetodos& m, int32_t prSessao) {
  // The NCM step runs without an import kind, unlike the two product steps above.
  passoFinal(m, std::nullopt, "EXECUTE PROCEDURE SP_ATUALIZAR_TMP_TNCM(" + std::to_string(prSessao) + ")",
             false);
}

// The month enters the statement unquoted, so it must be one integer or one
// quoted literal; anything else is refused before any statement.
void setCompetenciaImportacaoProdutos(TZYNMetodos& m, int32_t prSessao, const std::string& prCompetencia) {
  // The default literal check accepts an integer or a quoted literal. For example, session 12 with
  // competence 5 builds RDB$SET_CONTEXT('USER_SESSION', 'W_REF_IMP_12',5), one context variable
  // per session.
  if (!TGeraChavesServidor::valorLiteralValido(prCompetencia))
    argumentoInvalido("competência deve ser um número inteiro ou um texto entre apóstrofos: " +
                      prCompetencia);
  m.ExecuteCommandText("select RDB$SET_CONTEXT(" + quotedSql("USER_SESSION") + ", " +
                           quotedSql("W_REF_IMP_" + std::to_string(prSessao)) + "," + prCompetencia +
                           ") from rdb$database",
                       true, true, nullptr, nullptr);
}

// Asks the script hooks for a session sequence number. With no hook installed, or a hook that
// answers no number, the stored integration session id is left unchanged.
void SetImportacaoSistemasOrvel(TZYNMetodos& m) {
  const auto ganchos = m.globais().scripts().ganchos();
  if (!ganchos.sequencialSessao) return;
  if (const auto numero = ganchos.sequencialSessao("TZYNMetodos.SetImportacaoSistemasOrvel"))
    m.globais().carga().FIdSessao_IntegracaoOrvel().store(*numero);
}

// The portal thread's pass, waited for in 100 ms steps up to a bound; no
// thread, or one that does not run, answers at once.
std::string habilitaEnvioDadosRecursosZYN(TZYNMetodos& m) {
  // Either link may be missing: an absent accessor and a null thread both lead to the no-answer
  // message without touching any thread state.
  const auto ligacoes = m.globais().servicosHost().ligacoes();
  const auto thread = ligacoes.threadVeltra ? ligacoes.threadVeltra() : nullptr;
  if (!thread || !thread->getRodando()) return std::string(kSemRespostaPortal);
  // GotIt is cleared before the run is requested, so an acknowledgement left over from an earlier
  // pass cannot end this wait early.
  thread->HabilitadoEnvioRecursosZYNManual(true);
  thread->setGotIt(false);
  thread->setRodaAgora(true);
  auto& externos = m.globais().recursosExternos();
  // The setting is in seconds and each step sleeps 100 ms, so 30 seconds gives 300 steps; the
  // value is widened to int64 before the multiplication. A setting of zero or less means no wait,
  // only the single check below.
  const int64_t passos = int64_t{externos.ler(settings::kEnvioRecursosEsperaSegundos)} * 10;
  for (int64_t i = 0; i < passos && !thread->GotIt(); ++i)
    externos.sleeper().sleepFor(std::chrono::milliseconds(100));
  if (!thread->GotIt()) return std::string(kSemRespostaPortal);
  // After an acknowledged pass, the answer is whatever the thread reports as its error message,
  // which may be empty.
  return thread->getMsgErro();
}

// Only a session whose access key was checked receives the password.
std::string ImportacaoConcorrentes(TZYNMetodos& m) {
  // A missing session context is refused the same way as an unauthenticated session.
  const rpc::SessionContext* sessao = rpc::SessionContext::current();
  if (sessao == nullptr || !sessao->authenticated())
    throw Exception("A senha do banco de dados só é informada a uma sessão autenticada.");
  using Fabrica = TUtilitarioServidorZYN_ServidorInterface_Update;
  // When the secret store has no entry under kSenhaSecret, the fallback constant is answered
  // instead of an error.
  return m.globais().deps().connectDb.secrets().getOr(Fabrica::kSenhaSecret, Fabrica::kSenhaPadrao);
}

}  // namespace

// Each name is published on TZYNMetodos with its argument names listed in the order of the
// function's parameters after the methods object; the entries with an empty list take nothing from
// the client.
void registraConsultasImportacao(rpc::ClassRegistry& registry) {
  registry.extend<TZYNMetodos>("TZYNMetodos")
      .method("getExisteProPart", &getExisteProPart, {"prProPart"})
      .method("getJSonCNPJParticipantes", &getJSonCNPJParticipantes, {"prDias"})
      .method("GetSiglaUfTerImp", &GetSiglaUfTerImp, {"prCodTer"})
      .method("GetParticipanteIsInconsistente", &GetParticipanteIsInconsistente, {"prCodTer", "prSessaoTer"})
      .method("GetParticipanteIsValido", &GetParticipanteIsValido, {"prCodTer", "prSessaoTer", "prCpfCnpj"})
      .method("GetParticipanteTmp", &GetParticipanteTmp, {"prCodTer"})
      .method("SetCommitCadPro_Part", &SetCommitCadPro_Part, {"prSessao"})
      .method("SetInconsistenciaCadPro_Part", &SetInconsistenciaCadPro_Part, {"prSessao"})
      .method("SetInconsistenciaNCM", &SetInconsistenciaNCM, {"prSessao"})
      .method("setCompetenciaImportacaoProdutos", &setCompetenciaImportacaoProdutos,
              {"prSessao", "prCompetencia"})
      .method("SetImportacaoSistemasOrvel", &SetImportacaoSistemasOrvel, {})
      .method("habilitaEnvioDadosRecursosZYN", &habilitaEnvioDadosRecursosZYN, {})
      .method("ImportacaoConcorrentes", &ImportacaoConcorrentes, {});
}

}  // namespace zyn::tax_books
