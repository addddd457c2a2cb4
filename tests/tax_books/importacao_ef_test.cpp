// Complementary information and observations of document imports over
// TCP: validation, keys and linking, cancelling, and the lookups with their
// per-call caches.

#include <gtest/gtest.h>

#include "importacao_fixture.h"

namespace zyn::tax_books::test {
namespace {

// Adds the complementary-information connection and the command-text connection to the base
// fixture. Both are observed so that their statements show up in sqls() and statementsCom.
class ImportacaoEF : public ImportacaoFixture {
 protected:
  void SetUp() override {
    ImportacaoFixture::SetUp();
    globais.conexoesImportacao().setFConexaoInfCom(inst.fabrica().criaeRetornaSQLConnectionBanco());
    observar(*globais.conexoesImportacao().FConexaoInfCom());
    // The command-text connection has to be created here, because the next line reads
    // FConnectionImp while holding the command-text mutex.
    globais.commandText().CreateConnectionQuery();
    observar(*globais.travas().FMutexCommandText()->lock()->FConnectionImp);
  }

  // Parses the request text into the single JSON argument and returns the answer serialized, so
  // tests can compare exact JSON text, including the string quoting of every value.
  std::string vincula(std::string_view metodo, const std::string& requisicao) {
    return chamada("TImportacaoEF", metodo, {j(requisicao)}).toJson();
  }
  // Statements of the import connections that hold `trecho`.
  size_t statementsCom(const std::string& trecho) {
    size_t n = 0;
    // Counts statements, not occurrences: a statement that holds `trecho` twice still adds 1.
    for (const auto& s : sqls()) n += s.find(trecho) != std::string::npos ? 1 : 0;
    return n;
  }
};

// Runs the same key-and-link sequence against the complementary-information staging table and the
// observation staging table. Each case uses its own procedure names, so the recorded calls of one
// case never mix with the other's.
TEST_F(ImportacaoEF, StagedRowsGetOneBlockOfKeysAndALinkOnlyForATerminal) {
  struct Caso {
    const char* metodo;
    const char* insercao;  // two keyless rows of session 5
    // Builds the call's arguments for a given terminal. The first call passes terminal 0 and the
    // second passes 3, while session 5, company 12 and reference 202401 stay fixed.
    std::vector<zyn::JsonValue> (*argumentos)(int terminal);
    const char* atualizar;
    const char* atualizado;
    const char* geraCodigos;
    const char* vincular;
    const char* vinculado;
    const char* chaves;
  };
  // The complementary-information case passes two trailing flags and the observation case passes
  // one. That difference shows in the expected `atualizado` and `vinculado` argument lists.
  const Caso casos[] = {
      {"AtualizarDados_InfComplementar",
       "insert into TMP_VEF_BASE_TCADINFCOM_TEMP (BDSESSAO, BDCODINFCOM) select 5, 'A' from rdb$database "
       "union all "
       "select 5, 'B' from rdb$database",
       [](int t) {
         return std::vector{
             n(5), n(t), n(12), n(202401), zyn::JsonValue::boolean(false), zyn::JsonValue::boolean(true)};
       },
       "SP_ATUALIZAR_TMP_TCADINFCOM", "5,12,202401,False", "SP_GERACODIGOS_INFCOM", "SP_VINCULAR_INFCOM",
       "5,3,True",
       "select list(BDEDITCHAVE) from (select * from TMP_VEF_BASE_TCADINFCOM_TEMP order by BDCODINFCOM)"},
      {"AtualizarDados_Observacao",
       "insert into TMP_VEF_BASE_TOBSERVACAO_TEMP (BDSESSAO, BDCODOBS) select 5, 10 from rdb$database union "
       "all "
       "select 5, 11 from rdb$database",
       [](int t) {
         return std::vector{n(5), n(t), n(12), n(202401), zyn::JsonValue::boolean(true)};
       },
       "SP_ATUALIZAR_TMP_TOBSERVACAO", "5,12,202401,True", "SP_GERACODIGOS_OBSERVACAO",
       "SP_VINCULAR_OBSERVACAO", "5,3",
       "select list(BDEDITCHAVE) from (select * from TMP_VEF_BASE_TOBSERVACAO_TEMP order by BDCODOBS)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.metodo);
    exec(c.insercao);
    // Terminal 0 must not reach the linking procedure.
    chamada("TImportacaoEF", c.metodo, c.argumentos(0));
    // The updating procedure receives session, company, reference and the first flag; the terminal
    // is not among its arguments.
    EXPECT_EQ(chamadas(c.atualizar), c.atualizado);
    // The empty register: one block of two keys, the last one passed.
    EXPECT_EQ(chamadas(c.geraCodigos), "5,2");
    // Keys follow code order, not insertion order: A gets 1 and B gets 2.
    EXPECT_EQ(sql(c.chaves), "1,2");
    // "<null>" is what list() returns when there are no rows, so it means the procedure was never
    // called.
    EXPECT_EQ(chamadas(c.vincular), "<null>");

    // Every row keyed: no block, and terminal 3 links.
    chamada("TImportacaoEF", c.metodo, c.argumentos(3));
    // Still a single "5,2": the rows keyed by the first call make the second call skip the block.
    // A second generation call would have appended "|..." to this list.
    EXPECT_EQ(chamadas(c.geraCodigos), "5,2");
    // The linking procedure receives session and terminal 3; the complementary-information form
    // also receives the last flag, shown as True.
    EXPECT_EQ(chamadas(c.vincular), c.vinculado);
  }
}

TEST_F(ImportacaoEF, CancellingCallsItsProceduresAndTheEntryFormIgnoresTheTerminal) {
  // Arguments 9, 5 and 12; per the test name, 9 is the terminal that the entry form ignores.
  chamada("TImportacaoEF", "CancelarInutilizarLancamentosEnt", {n(9), n(5), n(12)});
  // The entry procedure receives 12 and 5 in reversed order, followed by TRUE.
  EXPECT_EQ(chamadas("SP_CANCELAR_LAN_BASE_ENT"), "12,5,TRUE");
  // TRUE travels as the quoted string 'TRUE' inside one EXECUTE PROCEDURE statement, not as a
  // bound value.
  EXPECT_EQ(statementsCom("EXECUTE PROCEDURE SP_CANCELAR_LAN_BASE_ENT(12, 5, 'TRUE')"), 1u);
  chamada("TImportacaoEF", "CancelarInutilizarLancamentos", {n(9), n(5), n(12), n(13)});
  // The general form passes all four arguments through unchanged and in their original order.
  EXPECT_EQ(chamadas("SP_CANCELAR_LAN"), "9,5,12,13");
}

TEST_F(ImportacaoEF, ACodeInTheRegisterCopyAnswersItsCutDescriptionAndIsCachedForTheCall) {
  // A leading space, 253 x's, then " zzzz": 259 characters in all.
  const std::string descricao = " " + std::string(253, 'x') + " zzzz";
  // The register copy is session 0 and the row has a null company, yet a request from session 5
  // and company 12 still finds it.
  exec(
      "insert into TMP_VEF_BASE_TCADINFCOM (BDSESSAO, BDEDITCHAVE, BDCODINFCOM, BDCODEMP, BDDESCINFCOM) "
      "values "
      "(0, 40, 'C1', null, '" +
      descricao + "')");
  // Two records carry the same code C1, so both need the same answer. The numbers arrive as text
  // ("12", "0"), and no IMPORTAR_CAD key is sent.
  const std::string resposta = vincula("VinculaDadosInformacaoComplementar", R"({"Sessao": 5, "COD_EMP": "12",
      "TIPOBUSCA_INFCOMP": "0", "Dependentes": [{"CLASS_NAME": "TItem", "Registros": [
        {"BDCODINFCOM": "C1", "BDORDVINCINFCOM": 1}, {"BDCODINFCOM": "C1", "BDORDVINCINFCOM": 2}]}]})");
  const std::string item =
      R"({"BDORDEMINFCOM":"40","BDDESCINFCOM":")" + std::string(253, 'x') + R"(","BDORDVINCINFCOM":")";
  // Both records answer key 40 and keep their own BDORDVINCINFCOM. The description holds only the
  // 253 x's: neither the leading space nor the " zzzz" tail survives the cut.
  EXPECT_EQ(resposta, R"([{"CLASS_NAME":"TItem","Registros":[)" + item + R"(1"},)" + item + R"(2"}]}])");
  // One lookup for both records, and no order check with the import flag.
  EXPECT_EQ(statementsCom("TMP_VEF_BASE_TCADINFCOM"), 1u);
  // The "FROM " prefix is needed because the bare register name is also a substring of the TMP_
  // table names.
  EXPECT_EQ(statementsCom("FROM VEF_BASE_TCADINFCOM"), 0u);
}

TEST_F(ImportacaoEF, WithoutTheImportFlagAStagedKeyMustBeInTheRegister) {
  // S1 has staged key 41 and company 12; the register does not hold 41.
  exec(
      "insert into TMP_VEF_BASE_TCADINFCOM_TEMP (BDSESSAO, BDEDITCHAVE, BDCODINFCOM, BDCODEMP, BDDESCINFCOM) "
      "values (5, 41, 'S1', 12, 'Novo')");
  exec(
      "insert into TMP_VEF_BASE_TCADINFCOM_TEMP (BDSESSAO, BDEDITCHAVE, BDCODINFCOM, BDCODEMP, BDDESCINFCOM) "
      "values (5, 42, 'S2', null, 'Velho')");
  // The register copy's row of another company is not taken.
  exec(
      "insert into TMP_VEF_BASE_TCADINFCOM (BDSESSAO, BDEDITCHAVE, BDCODINFCOM, BDCODEMP, BDDESCINFCOM) "
      "values (0, 99, 'S1', 13, 'Outra')");
  exec("insert into VEF_BASE_TCADINFCOM (BDORDEMINFCOM) values (42)");
  // Here Sessao is text and COD_EMP a number, the reverse of the other tests. S1 answers "0" but
  // keeps its description Novo, because its key is not in the register. S2 keeps 42. NADA answers
  // "Null" with an empty description, and company 13's row 99 is never used.
  EXPECT_EQ(
      vincula("VinculaDadosInformacaoComplementar", R"({"Sessao": "5", "COD_EMP": 12,
      "TIPOBUSCA_INFCOMP": 0, "IMPORTAR_CAD": "False", "Dependentes": [{"CLASS_NAME": "T", "Registros": [
        {"BDCODINFCOM": "S1", "BDORDVINCINFCOM": "1"}, {"BDCODINFCOM": "S2", "BDORDVINCINFCOM": "2"},
        {"BDCODINFCOM": "NADA", "BDORDVINCINFCOM": "3"}]}]})"),
      R"([{"CLASS_NAME":"T","Registros":[{"BDORDEMINFCOM":"0","BDDESCINFCOM":"Novo","BDORDVINCINFCOM":"1"},)"
      R"({"BDORDEMINFCOM":"42","BDDESCINFCOM":"Velho","BDORDVINCINFCOM":"2"},)"
      R"({"BDORDEMINFCOM":"Null","BDDESCINFCOM":"","BDORDVINCINFCOM":"3"}]}])");
}

TEST_F(ImportacaoEF, ADescriptionIsFoundByItsHashWhateverTheLetterCase) {
  // Stores the hash of the upper-cased description, so the lookup can compare hashes instead of
  // the text itself.
  exec(
      "insert into TMP_VEF_BASE_TCADINFCOM (BDSESSAO, BDEDITCHAVE, BDCODINFCOM, BDDESCINFCOM, "
      "BDDESCINFCOMHASH) "
      "values (0, 43, 'AC', 'Ação x', HASH(UPPER('Ação x')))");
  // Search kind "1" matches by description: "ação X" finds "Ação x", answering key 43 with the
  // code AC in BDDESCINFCOM. The unmatched "outra" record is left out of the answer rather than
  // answered with Null.
  EXPECT_EQ(
      vincula("VinculaDadosInformacaoComplementar", R"({"Sessao": 5, "COD_EMP": 12,
      "TIPOBUSCA_INFCOMP": "1", "Dependentes": [{"CLASS_NAME": "T", "Registros": [
        {"BDCODINFCOM": "ação X", "BDORDVINCINFCOM": 1}, {"BDCODINFCOM": "outra", "BDORDVINCINFCOM": 2}]}]})"),
      R"([{"CLASS_NAME":"T","Registros":[{"BDORDEMINFCOM":"43","BDDESCINFCOM":"AC","BDORDVINCINFCOM":"1"}]}])");
}

TEST_F(ImportacaoEF, AnUndefinedSearchKindAnswersNothingAndIsLogged) {
  // "x" is not a defined kind. The answer is an empty array, which does not even include the T
  // group.
  EXPECT_EQ(vincula("VinculaDadosInformacaoComplementar", R"({"Sessao": 5, "TIPOBUSCA_INFCOMP": "x",
      "Dependentes": [{"CLASS_NAME": "T", "Registros": [{"BDCODINFCOM": "C1"}]}]})"),
            "[]");
  // Matched verbatim, so any change to the server's message text must be copied here.
  EXPECT_TRUE(textoNoLog("A propriedade TipoBusca da classe 'TVEF_BASE_TCADINFCOMMGR' não foi definada!"));
}

TEST_F(ImportacaoEF, ObservationsByNamePreferTheCompanyAndByCodeTakeOnlySqlLiterals) {
  // One OBS row without a company (key 1) and one for company 12 (key 2).
  exec("insert into VEF_BASE_TOBSERVACAO (BDCODOBS, BDCODEMP, BDNOMEOBS) values (1, null, 'OBS')");
  exec("insert into VEF_BASE_TOBSERVACAO (BDCODOBS, BDCODEMP, BDNOMEOBS) values (2, 12, 'OBS')");
  // Staged code 7 with key 70, found by the lookup by code below.
  exec("insert into TMP_VEF_BASE_TOBSERVACAO_TEMP (BDSESSAO, BDEDITCHAVE, BDCODOBS) values (5, 70, 7)");
  // `empresa` is spliced in as raw JSON, so the callers can send a number, a string, or text that
  // is not a number.
  const auto porNome = [&](const std::string& empresa) {
    return vincula("VinculaDadosObservacao", R"({"Sessao": 5, "TIPOBUSCA_OBS": "1", "Dependentes": [
        {"CLASS_NAME": "T", "Registros": [{"BDNOMEOBS": "OBS", "BDCODEMP": )" +
                                                 empresa + R"(, "BDORDVINCOBS": 4}]}]})");
  };
  const auto resposta = [](const char* chave) {
    return R"([{"CLASS_NAME":"T","Registros":[{"BDCODOBS":")" + std::string(chave) +
           R"(","BDORDVINCOBS":"4"}]}])";
  };
  // Company 12 gets its own row, key 2.
  EXPECT_EQ(porNome("12"), resposta("2"));
  // Company "13" has no row of its own, so the lookup falls back to the companyless row, key 1.
  EXPECT_EQ(porNome("\"13\""), resposta("1"));
  // Company text that is not a plain number gets "Null".
  EXPECT_EQ(porNome(R"("12) or (1=1")"), resposta("Null"));
  // That text never appears in any statement.
  EXPECT_EQ(statementsCom("1=1"), 0u);

  // Without TIPOBUSCA_OBS the lookup goes by code. Both "7" and 7 answer the staged key 70, while
  // "7 or 1=1" answers Null.
  EXPECT_EQ(
      vincula("VinculaDadosObservacao", R"({"Sessao": 5, "Dependentes": [{"CLASS_NAME": "T", "Registros": [
        {"BDCODOBS": "7", "BDORDVINCOBS": 1}, {"BDCODOBS": "7 or 1=1", "BDORDVINCOBS": 2},
        {"BDCODOBS": 7, "BDORDVINCOBS": 3}]}]})"),
      R"([{"CLASS_NAME":"T","Registros":[{"BDCODOBS":"70","BDORDVINCOBS":"1"},)"
      R"({"BDCODOBS":"Null","BDORDVINCOBS":"2"},{"BDCODOBS":"70","BDORDVINCOBS":"3"}]}])");
  EXPECT_EQ(statementsCom("1=1"), 0u);
  // Exactly one statement holds the literal 7, so "7" and 7 shared a single lookup within the
  // call.
  EXPECT_EQ(statementsCom("O.BDCODOBS = 7"), 1u);
}

// The lookup by name remembers its answers per call by name and company:
// a second company's record of the same name gets that company's key.
TEST_F(ImportacaoEF, ObservationKeysByNameStayWithTheirCompanyWithinOneCall) {
  exec("insert into VEF_BASE_TOBSERVACAO (BDCODOBS, BDCODEMP, BDNOMEOBS) values (1, null, 'OBS')");
  exec("insert into VEF_BASE_TOBSERVACAO (BDCODOBS, BDCODEMP, BDNOMEOBS) values (2, 12, 'OBS')");
  exec("insert into VEF_BASE_TOBSERVACAO (BDCODOBS, BDCODEMP, BDNOMEOBS) values (3, 14, 'OBS')");
  // Companies 12, 13, "14" and "12" answer 2, 1 (fallback), 3 and 2. Text "12" and the number 12
  // hit the same cache entry.
  EXPECT_EQ(vincula("VinculaDadosObservacao", R"({"Sessao": 5, "TIPOBUSCA_OBS": "1", "Dependentes": [
        {"CLASS_NAME": "T", "Registros": [{"BDNOMEOBS": "OBS", "BDCODEMP": 12, "BDORDVINCOBS": 1},
        {"BDNOMEOBS": "OBS", "BDCODEMP": 13, "BDORDVINCOBS": 2},
        {"BDNOMEOBS": "OBS", "BDCODEMP": "14", "BDORDVINCOBS": 3},
        {"BDNOMEOBS": "OBS", "BDCODEMP": "12", "BDORDVINCOBS": 4}]}]})"),
            R"([{"CLASS_NAME":"T","Registros":[{"BDCODOBS":"2","BDORDVINCOBS":"1"},)"
            R"({"BDCODOBS":"1","BDORDVINCOBS":"2"},{"BDCODOBS":"3","BDORDVINCOBS":"3"},)"
            R"({"BDCODOBS":"2","BDORDVINCOBS":"4"}]}])");
  EXPECT_EQ(statementsCom("O.BDNOMEOBS = 'OBS'"), 3u) << "the fourth from the cache";
}

TEST_F(ImportacaoEF, ARequestWithoutWhatTheLookupReadsIsRefusedNamingIt) {
  struct Caso {
    const char* metodo;
    const char* requisicao;
    const char* falta;
  };
  // Each request lacks one key that the lookup reads. With no TIPOBUSCA_OBS the lookup goes by
  // code, so BDCODOBS is missing even though BDNOMEOBS is present. TIPOBUSCA_OBS 1 needs BDCODEMP.
  const Caso casos[] = {
      {"VinculaDadosObservacao", R"({"Sessao": 5})", "Dependentes"},
      {"VinculaDadosObservacao", R"({"Dependentes": [{"Registros": []}]})", "CLASS_NAME"},
      {"VinculaDadosInformacaoComplementar",
       R"({"TIPOBUSCA_INFCOMP": 0, "Dependentes": [{"CLASS_NAME": "T"}]})", "Registros"},
      {"VinculaDadosObservacao",
       R"({"Dependentes": [{"CLASS_NAME": "T", "Registros": [{"BDNOMEOBS": "7", "BDORDVINCOBS": 1}]}]})",
       "BDCODOBS"},
      {"VinculaDadosObservacao",
       R"({"TIPOBUSCA_OBS": 1, "Dependentes": [{"CLASS_NAME": "T", "Registros": [{"BDNOMEOBS": "X"}]}]})",
       "BDCODEMP"},
      {"VinculaDadosInformacaoComplementar",
       R"({"TIPOBUSCA_INFCOMP": 0, "Dependentes": [{"CLASS_NAME": "T", "Registros": [{"BDORDVINCINFCOM": 1}]}]})",
       "BDCODINFCOM"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.requisicao);
    const auto [classe, mensagem] = falha("TImportacaoEF", c.metodo, {j(c.requisicao)});
    EXPECT_EQ(classe, "EAssertionFailed");
    // The missing key appears in double quotes in the message, and it is reported even where
    // Sessao is also absent.
    EXPECT_NE(mensagem.find("\"" + std::string(c.falta) + "\""), std::string::npos) << mensagem;
  }
}

}  // namespace
}  // namespace zyn::tax_books::test
