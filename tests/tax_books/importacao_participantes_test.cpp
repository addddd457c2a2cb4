// The participant import over TCP: JSON and file-based steps, their errors,
// the grid edit and the delete; and the record helpers' refusals.

#include <gtest/gtest.h>

#include <thread>

#include "database/import_records.h"
#include "importacao_fixture.h"
#include "tax_books/registros_json.h"

namespace zyn::tax_books::test {
namespace {

namespace fs = std::filesystem;

// Adds participant seeding and JSON builders for TImportacaoParticipanteMetodos.
class Participantes : public ImportacaoFixture {
 protected:
  // TTERCEIRO holds 1 to 41 and the placeholder 999999.
  void antesDeIniciar() override {
    // New keys in the tests start at 42, one past 41, so the placeholder 999999 does not move
    // where the block starts.
    inst.executar(
        "execute block as declare i int = 1; begin while (i <= 41) do begin "
        "insert into TTERCEIRO (BDCODTER) values (:i); i = i + 1; end "
        "insert into TTERCEIRO (BDCODTER) values (999999); end");
  }

  // `editChave` 0 marks a record without a key.
  static std::string participante(int codter, const std::string& nome, int editChave = 0) {
    return R"({"BDSESSAO": null, "BDEDITCHAVE": )" + std::to_string(editChave) + R"(, "BDCODTER": )" +
           std::to_string(codter) +
           R"(, "BDCGCTER": "111", "BDIETER": "", "BDAPELIDOTER": "A", "BDNOMETER": ")" + nome +
           R"(", "BDCODCID": 1, "BDCODPAIS": 30, "BDPARTEXIST": false, "BDPARTEXIST_FIS": false})";
  }
  // An argument with every key; `extra` replaces or adds keys (JSON text
  // of members, after a comma).
  static zyn::JsonValue dados(int sessao, const std::string& registros, bool importar, bool temporaria,
                              int anterior, const std::string& extra = "") {
    // The key names must match, spaces and accents included, the ones the server reads.
    return j(R"({"Sessao": )" + std::to_string(sessao) + R"(, "Registros": )" + registros +
             R"(, "Lançamento manual": true, "Gerar inconsistencias": false, "Sempre atualizar dados": true,
                 "IMPORTAR_CADASTROS": )" +
             (importar ? "true" : "false") + R"(, "TEMPORARIA": )" + (temporaria ? "true" : "false") +
             R"(, "SESSAO_ANTERIOR": )" + std::to_string(anterior) + R"(, "Tipo de vinculo do registro": 2)" +
             extra + "}");
  }
  // The second argument is the link-by-CNPJ-and-IE flag, 1 unless a test says otherwise.
  zyn::JsonValue atualizar(const zyn::JsonValue& d, int vincPorCnpjIe = 1) {
    return chamada("TImportacaoParticipanteMetodos", "AtualizarDados", {d, n(vincPorCnpjIe)});
  }
  // Produces "code:key" pairs in answer order. toJson would quote strings, so the expected bare
  // numbers show that the server answers numbers here.
  static std::vector<std::string> chaves(const zyn::JsonValue& resposta) {
    std::vector<std::string> r;
    for (const auto& reg : resposta.find("Registros")->elements())
      r.push_back(reg.find("BDCODTER")->toJson() + ":" + reg.find("BDEDITCHAVE")->toJson());
    return r;
  }
};

TEST_F(Participantes, NewJsonParticipantsGetTheNextCodesAfterTheValidation) {
  // Import is on, the table is not temporary, and the previous session equals the current one.
  const auto resposta = atualizar(
      dados(3, "[" + participante(501, "ANA") + "," + participante(502, "BIA") + "]", true, false, 3));
  // Two new records get 42 and 43, in record order.
  EXPECT_EQ(chaves(resposta), (std::vector<std::string>{"501:42", "502:43"}));
  EXPECT_EQ(
      sql("select list(BDEDITCHAVE, ',') from (select BDEDITCHAVE from TMP_TTERCEIRO where BDSESSAO = 3 "
          "order by BDCODTER)"),
      "42,43");
  // session, manual entry, inconsistencies, always update, file-based, type, link, by CNPJ and IE
  EXPECT_EQ(chamadas("SP_ATUALIZAR_TMP_TTERCEIRO"), "3,True,False,True,False,0,2,1");
}

TEST_F(Participantes, APreviousSessionMovesAndWithoutImportNothingIsReserved) {
  // A row left in session 2 with key 0.
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER) values (2, 0, 600)");
  // Import is off and the previous session is 2.
  const auto resposta = atualizar(dados(4, "[" + participante(601, "ANA") + "]", false, false, 2));
  // Row 600 moves into session 4 and is answered alongside 601. Both keep key 0 because import is
  // off.
  EXPECT_EQ(chaves(resposta), (std::vector<std::string>{"600:0", "601:0"}));
  EXPECT_EQ(sql("select count(*) from TMP_TTERCEIRO where BDSESSAO = 2"), "0");

  // Nothing was reserved: the next import starts at 42.
  const auto seguinte = atualizar(dados(5, "[" + participante(701, "CAIO") + "]", true, false, 5));
  // Still 42: the import-off step reserved nothing.
  EXPECT_EQ(chaves(seguinte), (std::vector<std::string>{"701:42"}));
}

TEST_F(Participantes, FileBasedStepsReserveOneBlockForTheRowsWithoutKey) {
  // Three file-based rows without a key.
  for (int c : {801, 802, 803})
    exec("insert into TMP_TTERCEIRO_TEMP (BDSESSAO, BDCODTER) values (6, " + std::to_string(c) + ")");
  // A temporary step with no records answers an empty object.
  const auto resposta = atualizar(dados(6, "[]", true, true, 6));
  EXPECT_EQ(resposta.toJson(), "{}");
  // The procedure receives the session and the last key of the block: keys 42..44 give 44.
  EXPECT_EQ(chamadas("SP_GERACODIGOS_TTERCEIRO"), "6,44");
  EXPECT_EQ(sql("select list(BDEDITCHAVE, ',') from (select BDEDITCHAVE from TMP_TTERCEIRO_TEMP order by "
                "BDCODTER)"),
            "42,43,44");
  EXPECT_EQ(sql("select count(*) from TMP_TTERCEIRO_A_VALIDAR"), "3");

  // All keyed now: neither a reservation nor the procedure.
  atualizar(dados(6, "[]", true, true, 6));
  // No new entry: every row already has a key, so no block is generated.
  EXPECT_EQ(chamadas("SP_GERACODIGOS_TTERCEIRO"), "6,44");
}

TEST_F(Participantes, AuxiliaryDataWithTwoMembersIsLoggedAndStillPassesCompanyAndReference) {
  // A DADOS_AUXILIARES object with only two members.
  atualizar(dados(7, "[]", false, true, 7, R"(, "DADOS_AUXILIARES": {"emp": 12, "ref": "202401"})"));
  // session, always update, inconsistencies, reference, company, push, link
  EXPECT_EQ(chamadas("SP_ATUALIZA_TMP_TTERCEIRO_TEMP"), "7,True,False,202401,12,FALSE,2");

  bool achou = false;
  // Scans the whole instance folder; `achou` is overwritten on each matching file, so the last
  // match in iteration order decides the result.
  for (const auto& e : fs::recursive_directory_iterator(inst.pasta()))
    if (e.path().filename().string().starts_with("Erro ao pegar wCodEmp, wRef ou wCodTipo. Linha 9209"))
      achou = remote_methods::test::lerArquivo(e.path()).find("wDadosAuxPair.Size = 2") != std::string::npos;
  EXPECT_TRUE(achou);
}

TEST_F(Participantes, InvalidArgumentsFailBeforeAnyProcedure) {
  struct Caso {
    const char* nome;
    zyn::JsonValue argumento;
  };
  zyn::JsonValue semInconsistencias = dados(8, "[]", false, false, 8);
  // The same keys as `dados`, but Sessao is the text "8".
  zyn::JsonValue sessaoTexto = j(R"({"Sessao": "8", "Registros": [], "Lançamento manual": true,
      "Gerar inconsistencias": false, "Sempre atualizar dados": true, "IMPORTAR_CADASTROS": false,
      "TEMPORARIA": false, "SESSAO_ANTERIOR": 8, "Tipo de vinculo do registro": 2})");
  zyn::JsonValue sem = j("{}");
  // Copies every member except "Gerar inconsistencias", giving the argument with one key missing.
  for (const auto& m : semInconsistencias.members())
    if (m.name != "Gerar inconsistencias") sem.add(m.name, m.value);
  for (const Caso& c : {Caso{"sem chave", sem}, Caso{"sessao em texto", sessaoTexto}}) {
    SCOPED_TRACE(c.nome);
    const auto [classe, mensagem] =
        falha("TImportacaoParticipanteMetodos", "AtualizarDados", {c.argumento, n(1)});
    EXPECT_EQ(classe, "EAssertionFailed");
    EXPECT_TRUE(mensagem.starts_with("Argumento enviado ao servidor está inválido!")) << mensagem;
  }
  // The validating procedure was never called.
  EXPECT_EQ(chamadas("SP_ATUALIZAR_TMP_TTERCEIRO"), "<null>");
}

TEST_F(Participantes, ARecordWithoutAFieldFailsAndReleasesTheLock) {
  std::string incompleto = participante(901, "ANA");
  // Removes the member together with its trailing ", " so the JSON stays valid.
  incompleto.replace(incompleto.find(R"("BDNOMETER": "ANA", )"),
                     std::string(R"("BDNOMETER": "ANA", )").size(), "");
  const auto [classe, mensagem] = falha("TImportacaoParticipanteMetodos", "AtualizarDados",
                                        {dados(9, "[" + incompleto + "]", true, false, 9), n(1)});
  // A missing field inside a record fails with a different exception class from the argument
  // checks.
  EXPECT_EQ(classe, "EClienteServidorException");
  EXPECT_NE(mensagem.find(R"(Propriedade "BDNOMETER" não possui campo correspondente no "JSON Object")"),
            std::string::npos)
      << mensagem;

  // Another client's step runs next.
  ImportacaoFixture::client_.reset();
  // chamada builds a fresh desktop client after the reset. The step succeeds and again starts at
  // 42, so the failed step neither held the lock nor reserved keys.
  const auto resposta = atualizar(dados(10, "[" + participante(902, "BIA") + "]", true, false, 10));
  EXPECT_EQ(chaves(resposta), (std::vector<std::string>{"902:42"}));
}

TEST(RegistrosJson, AnArrayElementThatIsNoObjectFailsWithTheDefaultAssertion) {
  try {
    // 5 is not an object.
    ParseToArray<TParticipanteClientServidor>(rpc::test::json("[5]"));
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
  }
  // An empty array parses to no records without any error.
  EXPECT_TRUE(ParseToArray<TParticipanteClientServidor>(rpc::test::json("[]")).empty());
}

TEST_F(Participantes, AGridEditFindsTheDuplicateByDigitsOfTheStateRegistration) {
  // Key 10 has IE 123456; key 20 has IE 999. Both share CNPJ 111 and are in session 3, while the
  // calls pass 5.
  exec(
      "insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER, BDCGCTER, BDIETER) values (3, 10, 1, "
      "'111', '123456')");
  exec(
      "insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER, BDCGCTER, BDIETER) values (3, 20, 2, "
      "'111', '999')");
  const auto grade = [&](const std::string& cnpj, const std::string& ie, int vinculo) {
    // Arguments: 5, the edited key 20, CNPJ, IE, "X", and the link flag.
    return chamada("TImportacaoParticipanteMetodos", "AlteracaoPartGrid",
                   {n(5), n(20), s(cnpj), s(ie), s("X"), n(vinculo)})
        .toJson();
  };
  // "12.345-6" reduces to the digits 123456, which match key 10. The edited row's key 20 is left
  // out of the search.
  EXPECT_EQ(grade("111", "12.345-6", 1), R"({"BDEDITCHAVE":"10","BDPARTEXIST_FIS":"TRUE"})");
  // Procedure arguments: 5, the edited key, the duplicate.
  EXPECT_EQ(chamadas("SP_ALTERA_DEPENDENTE_TER"), "5,20,10");
  // The edited row moves to session 0.
  EXPECT_EQ(sql("select BDSESSAO from TMP_TTERCEIRO where BDEDITCHAVE = 20"), "0");

  // IE 777 matches no other row, so the answer is the edited row's own key with FALSE.
  EXPECT_EQ(grade("111", "777", 1), R"({"BDEDITCHAVE":"20","BDPARTEXIST_FIS":"FALSE"})");
  // Without the link by CNPJ and IE the second candidate needs the CNPJ only.
  EXPECT_EQ(grade("111", "777", 0), R"({"BDEDITCHAVE":"10","BDPARTEXIST_FIS":"TRUE"})");
  // CNPJ 222 matches no row, so matching IE digits alone do not count as a duplicate.
  EXPECT_EQ(grade("222", "123456", 1), R"({"BDEDITCHAVE":"20","BDPARTEXIST_FIS":"FALSE"})");
}

TEST_F(Participantes, DeletingByAColumnOutsideTheTableDeletesNothing) {
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER) values (3, 10, 1)");
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER) values (3, 11, 2)");
  // Arguments: a column that does not exist, a key that is not a column name, and a list with a
  // non-numeric value. Each one must fail.
  for (const char* argumento : {R"({"BDNAOEXISTE": [10]})", R"({"BDEDITCHAVE = 10 or 1": [1]})",
                                R"({"BDEDITCHAVE": [10, "1 or 1=1"]})"}) {
    SCOPED_TRACE(argumento);
    EXPECT_NE(falha("TImportacaoParticipanteMetodos", "DeletarDados", {j(argumento)}).first, "<no error>");
  }
  // All three refused calls left both rows in place.
  EXPECT_EQ(sql("select count(*) from TMP_TTERCEIRO"), "2");
  chamada("TImportacaoParticipanteMetodos", "DeletarDados", {j(R"({"BDEDITCHAVE": [10]})")});
  EXPECT_EQ(sql("select list(BDEDITCHAVE) from TMP_TTERCEIRO"), "11");
}

}  // namespace
}  // namespace zyn::tax_books::test
