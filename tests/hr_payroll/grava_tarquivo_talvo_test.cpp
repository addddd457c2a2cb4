/*
 * Tests how the fixture's grava stores a portal list. The whole list becomes one
 * VRH_TALVO_TARQUIVO row, and each record becomes a pending VRH_TALVO_TREGISTRO row keyed by a
 * type prefix and ids, with a status change sent to the portal for some types. The key, the
 * effective type and the status call all depend on the list type and on which ids the record
 * carries. A new record can delete, supersede or keep older pending rows with the same key. The
 * failure tests show which errors skip one record and which end the whole list, keeping its
 * temporary copy. TrataNuanciasArquivo's splitting of a received list into one object per line is
 * tested directly.
 */
#include <gtest/gtest.h>

#include "busca_da_web_fixture.h"

namespace zyn::hr_payroll {
namespace {

namespace fs = std::filesystem;
using test::BuscaDaWebFixture;

class GravaNaTabela : public BuscaDaWebFixture {};

// Builds an employee record of portal company 900. `extra` is inserted before the closing brace,
// so it must begin with a comma.
std::string funcionario(const std::string& id, const std::string& vId, const std::string& extra = "") {
  return R"({"empresaId":"900","tipo":"funcionario","funcionarioContribuinteId":")" + id +
         R"(","vFuncionarioContribuinteId":")" + vId + R"(","nome":"João")" + extra + "}";
}

TEST_F(GravaNaTabela, AnEmployeeListBecomesOneFileRowAndARecordPerEmployee) {
  // Maps portal company 900 to internal company 12, which is why the keys and the stored empresaId
  // show 12.
  executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (12, 900)");
  const std::string lista = "{\"Message\":[" + funcionario("101", "5") + "," + funcionario("102", "6") + "]}";
  // The list name given here appears in upper case in BDNOMEARQ.
  grava(lista, 3, "funcionario_000012_900_12");

  // linhas joins each row's columns with "|".
  EXPECT_EQ(linhas("select BDCODTIPO, BDNOMEARQ, BDJSON from VRH_TALVO_TARQUIVO"),
            std::vector<std::string>{"3|FUNCIONARIO_000012_900_12|TRUE"});
  // BDARQ holds the whole received list, converted to Windows-1252.
  EXPECT_EQ(valor("select BDARQ from VRH_TALVO_TARQUIVO"), toWin1252(lista));
  // Each entry reads key|status|type|company. Both records are pending with status 0.
  EXPECT_EQ(registros(), (std::vector<std::string>{"COL.12.101.5|0|3|12", "COL.12.102.6|0|3|12"}));
  const std::string json = valor("select first 1 BDJSONVALUE from VRH_TALVO_TREGISTRO order by BDCODREG");
  EXPECT_NE(json.find("\"empresaId\":\"12\""), std::string::npos) << json;
  // The stored record uses the same single-byte encoding as BDARQ, and its empresaId has been
  // replaced by the internal code.
  EXPECT_NE(json.find("\"nome\":\"Jo\xE3o\""), std::string::npos) << json;
  // One status change per stored employee, carrying the office code 12 and the portal's own ids.
  EXPECT_EQ(
      mudancasDeStatus(),
      (std::vector<std::string>{std::string(kMudaStatus) + "?clienteId=12&empresaId=900&colaboradorId=101",
                                std::string(kMudaStatus) + "?clienteId=12&empresaId=900&colaboradorId=102"}));
  // The temporary copy of the list is removed once every record has been stored.
  EXPECT_FALSE(copiaTemporaria("funcionario_000012_900_12"));
  EXPECT_TRUE(linhas("select * from TLOG_ERRO_TALVO").empty());
}

TEST_F(GravaNaTabela, EveryRowAndComparisonUsesTheCallsInstantToTheTenThousandth) {
  // The 300 ms becomes the fraction .3000, four decimal places, in every row of this call.
  clock.set(makeDateTime(2024, 3, 5, 10, 0, 0, 300));
  // Two identical records in the same call both get a row.
  grava("[" + funcionario("101", "5") + "," + funcionario("101", "5") + "]", 3);
  EXPECT_EQ(registros(), (std::vector<std::string>{"COL.900.101.5|0|3|900", "COL.900.101.5|0|3|900"}));
  EXPECT_EQ(linhas("select distinct BDDHINTEGRA from VRH_TALVO_TREGISTRO"),
            std::vector<std::string>{"2024-03-05 10:00:00.3000"});

  // A later call in the same second replaces both pending rows.
  clock.set(makeDateTime(2024, 3, 5, 10, 0, 0, 800));
  // This call's instant, .8000, is later than the pending rows' .3000, so it deletes both and
  // leaves one row.
  grava("[" + funcionario("101", "5") + "]", 3);
  EXPECT_EQ(linhas("select BDCHAVEARQIND, BDDHINTEGRA from VRH_TALVO_TREGISTRO"),
            std::vector<std::string>{"COL.900.101.5|2024-03-05 10:00:00.8000"});

  // A row a later call left pending wins over this call's record.
  executa("update VRH_TALVO_TREGISTRO set BDDHINTEGRA = '2024-03-05 10:00:00.9000'");
  const size_t antes = mudancasDeStatus().size();
  grava("[" + funcionario("101", "5") + "]", 3);
  // The newer pending row stays and this call adds none, although the status change is still sent
  // once.
  EXPECT_EQ(registros().size(), 1u);
  EXPECT_TRUE(logContem(
      "Foi detectado que existem dados mais atuais aguardando para serem importados: COL.900.101.5"));
  EXPECT_EQ(mudancasDeStatus().size(), antes + 1);
}

class ChavesDosRegistros : public BuscaDaWebFixture {
 protected:
  // Only company 12 keeps a portal code, 900. Its toxicological event starts on 2024-03-01. Types
  // 108, 56, 54 and 116 get internal nicknames, which become their key prefixes.
  ChavesDosRegistros() {
    executa("update TEMPRESAS set BDCODWEB = null");
    executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDGERAREVENTOTOXICOLOGICO) values (12, 900, 'TRUE')");
    executa("insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDDATAETOXIC) values (12, '2024-03-01')");
    for (const auto& [tipo, apelido] :
         {std::pair{108, "LANC"}, {56, "AFAST"}, {54, "FERIAS"}, {116, "BENEF"}})
      executa("insert into VRH_BASE_TLISTAJSONTALVO (BDCODTIPO, BDAPELIDOINTERNO) values (" +
              std::to_string(tipo) + ", '" + apelido + "')");
  }
  // The record of one list of that type; the list's name tells the lists apart.
  void gravaUm(int tipo, const std::string& membros) {
    // ++listas_ gives every call a new list name: lista_1, lista_2, and so on.
    grava(R"([{"empresaId":"900",)" + membros + "}]", tipo, "lista_" + std::to_string(++listas_));
  }

 private:
  int listas_ = 0;
};

TEST_F(ChavesDosRegistros, KeyTypeAndStatusChangeByListType) {
  const std::string func = R"("funcionarioContribuinteId":"101","vFuncionarioContribuinteId":"5")";
  const struct {
    int tipo;
    std::string membros, chave;
    // The type stored in the row, which can differ from the list's type.
    int efetivo;
    std::string pares;  // the status change's pairs; empty: none sent
  } casos[] = {
      {5, func + R"(,"dependenteId":"7","vDependenteId":"2")", "DEP.12.101.5.7.2", 5,
       "&empresaId=900&colaboradorId=101&dependenteId=7"},
      {6, R"("medicoId":"8","vMedicoId":"3")", "MED.8.3", 6, "&medicoId=8"},
      // A portal value is one value of the query string, whatever it holds.
      {6, R"("medicoId":"9&clienteId=1","vMedicoId":"3")", "MED.9&clienteId=1.3", 6,
       "&medicoId=9%26clienteId%3D1"},
      {9, func + R"(,"estagioId":"4","vEstagioId":"1")", "EST.12.4.1.101.5", 9,
       "&empresaId=900&colaboradorId=101&estagioId=4"},
      {30, R"("id":"700","vId":null)", "ADMPREL.12.700.", 30, ""},
      {138, func + R"(,"verbaId":"11","vContratoIntermitenteId":"3")", "PLAN.12.5.11.3", 138, ""},
      {140, func + R"(,"vContratoIntermitenteId":"3")", "INTER.12.5.3", 140, ""},
      {108, func + R"(,"verbaId":"11","competencia":"01/03/2024")", "LANC.12.101.5.11", 108, ""},
      {77, func, "GENERIC.12.101.5", 77, ""},
      {77, R"("funcionarioContribuinteId":"102")", "GENERIC.12.102.", 77, ""},
      {56, func + R"(,"tipo":1)", "AFAST.12.101.5", 57, ""},
      {56, R"("funcionarioContribuinteId":"103","tipo":2)", "AFAST.12.103.", 56, ""},
      {116, func + R"(,"dependenteId":"7","referencia":"01/03/2024")", "BENEF.12.101.5", 117, ""},
      {116, R"("funcionarioContribuinteId":"104","referencia":"01/03/2024")", "BENEF.12.104.", 116, ""},
      {118, R"("vFuncionarioContribuinteId":"5","lancamentoId":"61","dataExame":"10/03/2024")", "EXA.12.5.61",
       118, ""},
  };
  // Each case stores one record, then reads the newest row, taking the highest BDCODARQ first and
  // then the highest BDCODREG.
  for (const auto& c : casos) {
    const size_t enviados = mudancasDeStatus().size();
    gravaUm(c.tipo, c.membros);
    const auto ultimo = linhas(
        "select first 1 BDCHAVEARQIND, BDCODTIPO, BDSTATUS from VRH_TALVO_TREGISTRO order by BDCODARQ desc, "
        "BDCODREG desc");
    ASSERT_EQ(ultimo.size(), 1u) << c.chave;
    // Every row starts pending, with status 0.
    EXPECT_EQ(ultimo[0], c.chave + "|" + std::to_string(c.efetivo) + "|0");
    const auto status = mudancasDeStatus();
    // An empty `pares` means this type sends no status change, so the count must not grow.
    if (c.pares.empty())
      EXPECT_EQ(status.size(), enviados) << c.chave;
    else
      EXPECT_EQ(status.back(), std::string(kMudaStatus) + "?clienteId=12" + c.pares);
  }
  // Office-wide lists may carry no company.
  grava(R"([{"empresaId":null,"estagioInstituicaoEnsinoId":"1","vEstagioInstituicaoEnsinoId":"2"}])", 7,
        "instituicoes_000012");
  // A null company stores "-" in the company column, and the key holds only the institution's two
  // ids.
  EXPECT_EQ(registros().back(), "INSTENS.1.2|0|7|-");
}

TEST_F(ChavesDosRegistros, ExamsRaiseTheToxicologicalEventFromItsStartDate) {
  const struct {
    std::string dataExame, gera;
  } casos[] = {{"10/03/2024", "1"}, {"01/03/2024", "1"}, {"29/02/2024", "0"}, {"", "0"}};
  int lancamento = 60;
  for (const auto& c : casos) {
    const std::string id = std::to_string(++lancamento);
    gravaUm(118, R"("vFuncionarioContribuinteId":"5","lancamentoId":")" + id + R"(","dataExame":")" +
                     c.dataExame + "\"");
    EXPECT_NE(jsonDe("EXA.12.5." + id).find(R"("geraEvento2221":")" + c.gera + "\""), std::string::npos)
        << c.dataExame << " " << jsonDe("EXA.12.5." + id);
  }
  // Once the company's flag is FALSE, even an exam after the start date gives "0".
  executa("update TEMPRESAS set BDGERAREVENTOTOXICOLOGICO = 'FALSE'");
  gravaUm(118, R"("vFuncionarioContribuinteId":"5","lancamentoId":"70","dataExame":"10/03/2024")");
  EXPECT_NE(jsonDe("EXA.12.5.70").find(R"("geraEvento2221":"0")"), std::string::npos);
}

TEST_F(ChavesDosRegistros, OlderPendingRowsOfTheKeyAreDeletedSupersededOrKept) {
  const struct {
    int tipo;
    // In `antigo`, a value such as "1|57" means status 1 with BDLINHA 57, and "-" in the BDLINHA
    // position means that column is empty.
    std::string membros, chave, antigo;  // the older row afterwards: "" deleted, else status|BDLINHA
  } casos[] = {
      {3, R"("tipo":"funcionario","funcionarioContribuinteId":"101","vFuncionarioContribuinteId":"5")",
       "COL.12.101.5", ""},
      {3, R"("tipo":"contribuinte","funcionarioContribuinteId":"101","vFuncionarioContribuinteId":"5")",
       "CONTR.12.101.5", ""},
      {30, R"("id":"700","vId":"9")", "ADMPREL.12.700.9", ""},
      {5, R"("funcionarioContribuinteId":"101","dependenteId":"7")", "DEP.12.101..7.", "1|5"},
      {56, R"("funcionarioContribuinteId":"101","tipo":1)", "AFAST.12.101.", "1|57"},
      {56, R"("funcionarioContribuinteId":"102","tipo":0)", "AFAST.12.102.", "0|-"},
      {54, R"("funcionarioContribuinteId":"101")", "FERIAS.12.101.", "0|-"},
      {55, R"("funcionarioContribuinteId":"101")", "GENERIC.12.101.", "0|-"},
  };
  int arquivo = 900;
  for (const auto& c : casos) {
    const std::string codArq = std::to_string(++arquivo);
    // Planted rows use BDCODARQ 901 and above, so the query below by codArq finds only the planted
    // row, and the "< 900" count finds only rows the call itself made.
    executa(
        "insert into VRH_TALVO_TREGISTRO (BDCODARQ, BDCODREG, BDSTATUS, BDCHAVEARQIND, BDDHINTEGRA) values "
        "(" +
        codArq + ", 1, 0, '" + c.chave + "', '2024-03-05 09:00')");
    // Types 3 and 30 delete the older row. Type 5, and type 56 with tipo 1, mark it superseded
    // with status 1 and the new row's effective type. Every other case leaves it pending.
    gravaUm(c.tipo, c.membros);
    const auto antigo =
        linhas("select BDSTATUS, BDLINHA from VRH_TALVO_TREGISTRO where BDCODARQ = " + codArq);
    EXPECT_EQ(antigo, c.antigo.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.antigo})
        << c.tipo << " " << c.chave;
    EXPECT_EQ(linhas("select count(*) from VRH_TALVO_TREGISTRO where BDCHAVEARQIND = '" + c.chave +
                     "' and BDCODARQ < 900"),
              std::vector<std::string>{"1"})
        << c.chave;
  }
}

class FalhasDaGravacao : public BuscaDaWebFixture {
 protected:
  FalhasDaGravacao() { executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (12, 900)"); }
  // linhas joins each error row as origin|description.
  std::vector<std::string> erros() { return linhas("select BDORIGEM, BDDESCLOG from TLOG_ERRO_TALVO"); }
  static constexpr const char* kOrigem = "TClasseTalvo_Social_BuscaDaWEB.GravaNaTabela_TARQUIVO";
};

TEST_F(FalhasDaGravacao, ALineThatIsNotJsonIsReportedAndTheNextIsStored) {
  // The input is split at CRLF: the first line fails to parse and the second is stored.
  grava("não é JSON\r\n" + funcionario("101", "5"), 3, "lista_000012", false);
  EXPECT_EQ(erros(), std::vector<std::string>{std::string(kOrigem) + "|Erro ao montar arquivo: não é JSON"});
  EXPECT_TRUE(logContem("Não foi possível montar JSON: não é JSON"));
  EXPECT_EQ(registros(), std::vector<std::string>{"COL.12.101.5|0|3|12"});
  EXPECT_FALSE(copiaTemporaria());
}

TEST_F(FalhasDaGravacao, ARecordThatCannotBeInsertedSendsNoStatusChange) {
  // The trigger refuses only the key COL.12.101.5, so the failure is a single insert and not the
  // whole list.
  db.isql(
      "CREATE EXCEPTION E_RECUSA 'registro recusado';\n"
      "SET TERM ^ ;\nCREATE TRIGGER RECUSA_101 FOR VRH_TALVO_TREGISTRO BEFORE INSERT AS BEGIN\n"
      "  IF (NEW.BDCHAVEARQIND = 'COL.12.101.5') THEN EXCEPTION E_RECUSA;\nEND^\nSET TERM ; ^\nCOMMIT;\n");
  grava("[" + funcionario("101", "5") + "," + funcionario("102", "6") + "]", 3);
  EXPECT_TRUE(logContem("   Erro ao inserir registro na tabela VRH_TALVO_TREGISTRO: "));
  EXPECT_TRUE(logContem("registro recusado"));
  // The refused record is skipped and the next record is still stored.
  EXPECT_EQ(registros(), std::vector<std::string>{"COL.12.102.6|0|3|12"});
  // A status change goes only to the record whose insert succeeded.
  EXPECT_EQ(mudancasDeStatus(), std::vector<std::string>{std::string(kMudaStatus) +
                                                         "?clienteId=12&empresaId=900&colaboradorId=102"});
  EXPECT_FALSE(copiaTemporaria());
}

TEST_F(FalhasDaGravacao, ACompanyIdThatIsNotANumberEndsTheListAndKeepsItsCopy) {
  const std::string injetado =
      R"({"empresaId":"5 or 1=1","tipo":"funcionario","funcionarioContribuinteId":"102"})";
  // The record before the bad company id is stored. The bad one and every record after it are not.
  grava("[" + funcionario("101", "5") + "," + injetado + "," + funcionario("103", "7") + "]", 3);
  EXPECT_EQ(registros(), std::vector<std::string>{"COL.12.101.5|0|3|12"});
  EXPECT_TRUE(logContem("   Erro ao criar registro para VRH_TALVO_TARQUIVO (lista_000012): "));
  const auto lista = erros();
  ASSERT_EQ(lista.size(), 1u);
  // The error row quotes the company id exactly as received.
  EXPECT_NE(lista[0].find("5 or 1=1"), std::string::npos) << lista[0];
  // A list that ends early keeps its temporary copy.
  EXPECT_TRUE(copiaTemporaria());
}

TEST_F(FalhasDaGravacao, AFailingLookupEndsTheListAndKeepsItsCopy) {
  // Without this table, the exam's start-date lookup fails.
  executa("drop table VRH_ESOCIAL_TFASEAMENTO");
  grava(R"([{"empresaId":"900","vFuncionarioContribuinteId":"5","lancamentoId":"61"}])", 118,
        "exames_000012");
  EXPECT_TRUE(registros().empty());
  EXPECT_TRUE(logContem("   Erro ao criar registro para VRH_TALVO_TARQUIVO (exames_000012): "));
  EXPECT_TRUE(copiaTemporaria("exames_000012"));
}

TEST_F(FalhasDaGravacao, AnAnswerWithoutRecordsStoresNothing) {
  // An object whose Message is text and an empty answer each log one line and create no file row.
  grava(R"({"Message":"Nenhum registro encontrado"})", 3);
  grava("", 3);
  EXPECT_TRUE(linhas("select * from VRH_TALVO_TARQUIVO").empty());
  EXPECT_FALSE(copiaTemporaria());
  EXPECT_EQ(log,
            (std::vector<std::string>{"   Arquivo lista_000012 está vazio", "   JSON retornado está vazio"}));
}

TEST_F(FalhasDaGravacao, ASequenceWithoutAPositiveValueCreatesNoFileRow) {
  // The next value from the sequence is not positive, so no file row can be created. No records
  // are stored and no status is sent.
  executa("alter sequence GEN_TALVOSOCIAL restart with -11");
  grava("[" + funcionario("101", "5") + "]", 3);
  EXPECT_TRUE(logContem("   Não foi possível criar novo registro: Verifique o SEQUENCE GEN_TALVOSOCIAL"));
  EXPECT_TRUE(linhas("select * from VRH_TALVO_TARQUIVO").empty());
  EXPECT_TRUE(registros().empty());
  EXPECT_TRUE(mudancasDeStatus().empty());
}

TEST(TrataNuanciasArquivo, EachTopLevelObjectOnALineOfItsOwn) {
  const struct {
    std::vector<std::string> entrada, saida;
  } casos[] = {
      {{R"({"Message":[{"a":{"b":1}},{"c":2}]})"}, {R"({"a":{"b":1}})", R"({"c":2})"}},
      {{R"([{"a":{"b":1}},{"c":2}])"}, {R"({"a":{"b":1}})", R"({"c":2})"}},
      {{R"([{"a":"diz \"oi\""}])"}, {R"({"a":"diz 'oi'"})"}},
      {{R"([{"a":"x},{y"},{"b":"}"}])"}, {R"({"a":"x},{y"})", R"({"b":"}"})"}},
      {{R"([{"a":"q\"}"},{"b":"{"}])"}, {R"({"a":"q'}"})", R"({"b":"{"})"}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(TClasseTalvo_Social_BuscaDaWEB::TrataNuanciasArquivo(c.entrada), c.saida) << c.entrada[0];
}

}  // namespace
}  // namespace zyn::hr_payroll
