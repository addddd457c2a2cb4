// The consolidation of staged tax-book records over TCP, observed through
// isql-fb: the block of keys for the count's first company, the arguments
// each block's procedure receives, the sub-assessment list, the SAT devices
// and the exits that name them, the exits on the session's own connection
// with the products' taxes, the participants' marks, and the failures that
// the job logs or raises, each on a fresh server.

#include <gtest/gtest.h>

#include <algorithm>

#include "consolidacao_fixture.h"

namespace zyn::tax_books::test {
namespace {

// Adds staging to the consolidation fixture. The tests read the procedures' calls back through
// chamadasIsql as "arg,arg|arg,arg", one group per call in call order. They read nomesChamados as
// the called names joined by "|", or "<null>" when none was called.
class Consolidacao : public ConsolidacaoFixture {
 protected:
  // Staged rows of a block table: (session, company, key or null) each.
  void estagia(const std::string& tabela, const std::string& coluna,
               std::initializer_list<std::tuple<int, int, const char*>> linhas) {
    // Numbers the column 1, 2, 3 and so on within each call, so rows of one call differ. chave is
    // spliced in as SQL text: "null" leaves a row unkeyed, and "50" keys it.
    int contado = 0;
    for (const auto& [sessao, empresa, chave] : linhas)
      exec("insert into " + tabela + " (BDSESSAO, BDCODEMP, BDEDITCHAVE, " + coluna + ") values (" +
           std::to_string(sessao) + ", " + std::to_string(empresa) + ", " + chave + ", " +
           std::to_string(++contado) + ")");
  }
};

TEST_F(Consolidacao, K200ReservesTheSessionsUnkeyedRowsAndLogsTheJob) {
  // Company 5's last key is 100. Session 2 has three unkeyed rows of it, so the procedure gets
  // 103. The keyed row 50 and session 3's row are not counted.
  exec("insert into VEF_EMP_TMOVK200 (BDCODEMP, BDCHAVE) values (5, 100)");
  estagia("TMP_VEF_EMP_TMOVK200_TEMP", "BDCHAVE",
          {{2, 5, "null"}, {2, 5, "null"}, {2, 5, "null"}, {2, 5, "50"}, {3, 5, "null"}});
  ef("SetInconsistenciasBlocoK200", {n(2), n(9)});
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_BLOCOK200"), "2,103,9");

  // Session 4's two rows start after the 103 already reserved, giving 105.
  estagia("TMP_VEF_EMP_TMOVK200_TEMP", "BDCHAVE", {{4, 5, "null"}, {4, 5, "null"}});
  ef("SetInconsistenciasBlocoK200", {n(4), n(9)});
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_BLOCOK200"), "2,103,9|4,105,9");

  // The mutex log must show the lock taken before it is released for the same method.
  const std::string xml = logMutex();
  const size_t trancou = xml.find("BDACAO=\"TRANCOU\" BDMETODO=\"SetInconsistenciasBlocoK200\"");
  const size_t liberou = xml.find("BDACAO=\"LIBEROU\" BDMETODO=\"SetInconsistenciasBlocoK200\"");
  ASSERT_NE(trancou, std::string::npos) << xml;
  ASSERT_NE(liberou, std::string::npos) << xml;
  EXPECT_LT(trancou, liberou);
}

// The procedures take the session and one last key: a session of two
// companies is refused, naming them, before any key is reserved, so no
// company's keys reach the other's rows; the exits and the SAT devices alike.
TEST_F(Consolidacao, ASessionOfTwoCompaniesIsRefusedBeforeAnyKeyIsReserved) {
  const std::string mensagem =
      "A sessão tem registros de mais de uma empresa (5, 8); as chaves são reservadas para uma empresa por "
      "sessão. Importe cada empresa em uma sessão própria.";
  // Both companies have keyed rows, so each can answer its next key below.
  exec("insert into VEF_EMP_TMOVK200 (BDCODEMP, BDCHAVE) values (5, 100)");
  exec("insert into VEF_EMP_TMOVK200 (BDCODEMP, BDCHAVE) values (8, 30)");
  // Company 8's rows come first and interleave with company 5's, yet the message lists the
  // companies in ascending order.
  estagia("TMP_VEF_EMP_TMOVK200_TEMP", "BDCHAVE",
          {{2, 8, "null"}, {2, 8, "null"}, {2, 5, "null"}, {2, 8, "null"}, {2, 5, "null"}, {2, 8, "null"}});
  EXPECT_EQ(falha("TEFMetodos", "SetInconsistenciasBlocoK200", {n(2), n(9)}),
            std::make_pair(std::string("Exception"), mensagem));
  // The refusal leaves the command lock free.
  EXPECT_TRUE(travaDeComandosLivre());

  // The same rule for SAT devices: session 4 holds companies 5 and 7.
  exec("insert into TMP_VEF_BASE_TEQUIPASAT_TEMP (BDSESSAO, BDCODEMP, BDCODEQUIPSAT) values (4, 5, 9)");
  exec("insert into TMP_VEF_BASE_TEQUIPASAT_TEMP (BDSESSAO, BDCODEMP, BDCODEQUIPSAT) values (4, 7, 7)");
  EXPECT_EQ(
      falha("TEFMetodos", "SetInconsistenciasEquipSat", {n(4), n(3)}).second,
      "A sessão tem registros de mais de uma empresa (5, 7); as chaves são reservadas para uma empresa por "
      "sessão. Importe cada empresa em uma sessão própria.");
  // Neither refusal called any procedure.
  EXPECT_EQ(nomesChamados(), "<null>");
  // Nothing was reserved for company 5: its next key is still one past 100.
  EXPECT_EQ(ef("GetChave_EtqEscrituradoK200", {n(5), n(0), n(1)}).toJson(), "101");
  // This call takes key 31 of company 8, and the session below starts after it.
  EXPECT_EQ(ef("GetChave_EtqEscrituradoK200", {n(8), n(0), n(1)}).toJson(), "31");
  EXPECT_EQ(ef("GetCODEQUIPSAT_Servidor", {n(5), n(0), n(1)}).toJson(), "1");

  // One company's session goes on as before.
  estagia("TMP_VEF_EMP_TMOVK200_TEMP", "BDCHAVE", {{3, 8, "null"}, {3, 8, "null"}});
  ef("SetInconsistenciasBlocoK200", {n(3), n(9)});
  // 30, plus the 31 taken above, plus two rows gives 33.
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_BLOCOK200"), "3,33,9");
}

// Both classes must publish every method. ListMethods answers JSON in which each method appears
// quoted as "Class.Method".
TEST_F(Consolidacao, BothClassesListTheTwentyNineMethods) {
  const char* metodos[] = {"SetInconsistencia1921",         "SetInconsistencia1923",
                           "SetInconsistencia1926",         "SetInconsistenciasBloco1100",
                           "SetInconsistenciasBlocoK200",   "SetInconsistenciasBlocoK210",
                           "SetInconsistenciasBlocoK220",   "SetInconsistenciasBlocoK230K250",
                           "SetInconsistenciasBlocoK260",   "SetInconsistenciasBlocoK270",
                           "SetInconsistenciasBlocoK280",   "SetInconsistenciasBlocoK290",
                           "SetInconsistenciasBlocoK300",   "SetInconsistenciasC470",
                           "SetInconsistenciasMaquinaMRC",  "SetInconsistenciasVEF_EMP_TAJUICMSE115",
                           "SetInconsistenciasEquipSat",    "SetInconsistenciasImpLancRedZ",
                           "SetInconsistenciasImpLancSai",  "SetUpdateRegInconFromTmpTerceiro",
                           "VinculaParticipanteRetC176",    "VincularProdutoDeEntradaPart",
                           "VincularProdutoDestinoK220",    "VincularProdutoSubstitutoK235K255",
                           "VincularProdutoSubstitutoK275", "VincularParticipanteD130",
                           "VincularParticipanteD160",      "VincularParticipantesC115",
                           "VincularParticipantesGRF"};
  // Keeps the list at the count the test's name states.
  EXPECT_EQ(std::size(metodos), size_t{29});
  for (const std::string classe : {"TEFMetodos", "TImportacaoEF"}) {
    const std::string lista = chamada("DSAdmin", "ListMethods", {s(classe)}).toJson();
    for (const char* metodo : metodos)
      EXPECT_NE(lista.find("\"" + classe + "." + metodo + "\""), std::string::npos)
          << classe << "." << metodo;
  }
}

// Keyed tables empty: each block's procedure receives its arguments in its
// order with the last key of the block reserved for its rows.
TEST_F(Consolidacao, EachBlocksProcedureReceivesItsArgumentsAndTheLastKey) {
  // The key's place differs by block. It follows the session for 1921 and the extra argument for
  // K210 ("2,7,3"). It follows all three arguments for the MRC machines and sits in the middle for
  // RedZ.
  struct Caso {
    const char* metodo;
    std::vector<int> argumentos;
    const char* tabela;  // three staged rows of session 2, company 5; none: no table
    const char* coluna;
    const char* procedimento;
    const char* esperado;
  };
  // Both RedZ cases call one procedure, so the second expectation also holds the first call. Its
  // key 1 belongs to company 0, because session 6 has no rows.
  const Caso casos[] = {
      {"SetInconsistencia1921",
       {2},
       "TMP_VEF_EMP_TMOVAJU1921_TEMP",
       "BDORDEM1921",
       "SP_ATUALIZAR_TMP_1921",
       "2,3"},
      {"SetInconsistenciasBloco1100",
       {2, 9},
       "TMP_VEF_EMP_TMOVEXP_TEMP",
       "BDCHAVE",
       "SP_ATUALIZAR_TMP_BLOCO1100",
       "2,3,9"},
      {"SetInconsistenciasBlocoK210",
       {2, 7},
       "TMP_VEF_EMP_TMOVK210_TEMP",
       "BDCHAVE",
       "SP_ATUALIZAR_TMP_BLOCOK210",
       "2,7,3"},
      {"SetInconsistenciasBlocoK220",
       {2, 9},
       "TMP_VEF_EMP_TMOVESTK220_TEMP",
       "BDCHAVE",
       "SP_ATUALIZAR_TMP_BLOCOK220",
       "2,3,9"},
      {"SetInconsistenciasBlocoK230K250",
       {2, 9},
       "TMP_VEF_EMP_TMOVK230_K250_TEMP",
       "BDCHAVE",
       "SP_ATUALIZAR_TMP_BLOCOK230K250",
       "2,3,9"},
      {"SetInconsistenciasBlocoK260",
       {2, 9},
       "TMP_VEF_EMP_TMOVK260_TEMP",
       "BDCHAVE",
       "SP_ATUALIZAR_TMP_BLOCOK260",
       "2,3,9"},
      {"SetInconsistenciasBlocoK300",
       {2, 9},
       "TMP_VEF_EMP_TMOVK300_TEMP",
       "BDCHAVE",
       "SP_ATUALIZAR_TMP_BLOCOK300",
       "2,3,9"},
      {"SetInconsistenciasMaquinaMRC",
       {2, 9, 202403},
       "TMP_VEF_BASE_TCADMAQMRC_TEMP",
       "BDORDEMMAQ",
       "SP_ATUALIZAR_TMP_CADMAQMRC",
       "2,9,202403,3"},
      {"SetInconsistenciasImpLancRedZ",
       {2, 3, 4, 202403},
       "TMP_VEF_EMP_TREDZ_TEMP",
       "BDCHAVE",
       "SP_ATUALIZAR_TMP_TMOVREDZ",
       "2,3,4,3,202403,FALSE"},
      // Without rows: the procedure receives 0 (RedZ reserves one key of
      // company 0 all the same).
      {"SetInconsistenciasBlocoK270", {6, 9}, nullptr, nullptr, "SP_ATUALIZAR_TMP_BLOCOK270", "6,0,9"},
      {"SetInconsistenciasBlocoK280", {6, 9}, nullptr, nullptr, "SP_ATUALIZAR_TMP_BLOCOK280", "6,0,9"},
      {"SetInconsistenciasBlocoK290", {6, 9}, nullptr, nullptr, "SP_ATUALIZAR_TMP_BLOCOK290", "6,0,9"},
      {"SetInconsistenciasBlocoK200", {6, 9}, nullptr, nullptr, "SP_ATUALIZAR_TMP_BLOCOK200", "6,0,9"},
      {"SetInconsistenciasImpLancRedZ",
       {6, 3, 4, 202403},
       nullptr,
       nullptr,
       "SP_ATUALIZAR_TMP_TMOVREDZ",
       "2,3,4,3,202403,FALSE|6,3,4,1,202403,FALSE"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.metodo);
    // Three rows of session 2 and one of session 3, all of company 5, with the keyed tables empty:
    // the reserved last key is 3.
    if (c.tabela != nullptr)
      estagia(c.tabela, c.coluna, {{2, 5, "null"}, {2, 5, "null"}, {2, 5, "null"}, {3, 5, "null"}});
    std::vector<zyn::JsonValue> argumentos;
    for (int a : c.argumentos) argumentos.push_back(n(a));
    // Each of these methods answers a JSON null.
    EXPECT_TRUE(ef(c.metodo, argumentos).isNull());
    EXPECT_EQ(chamadasIsql(c.procedimento), c.esperado);
  }
}

// The statements keep the texts the procedures were written against.
TEST_F(Consolidacao, StatementsAreSentAsWritten) {
  // The command-text connection is created first so that observar has a connection to watch.
  globais.commandText().CreateConnectionQuery();
  observar(*globais.travas().FMutexCommandText()->lock()->FConnectionImp);
  ef("SetInconsistenciasBlocoK200", {n(2), n(9)});
  ef("SetInconsistenciasBlocoK230K250", {n(2), n(9)});
  ef("SetInconsistenciasBlocoK260", {n(2), n(9)});
  ef("SetInconsistenciasBlocoK270", {n(2), n(9)});
  exec("insert into TMP_VEF_BASE_TEQUIPASAT_TEMP (BDSESSAO, BDCODEMP, BDCODEQUIPSAT) values (2, 5, 1)");
  // Session 2 has one device, so the device procedure and the exits' update run; the update is
  // limited to session 3, the second argument.
  ef("SetInconsistenciasEquipSat", {n(2), n(3)});
  ef("SetInconsistenciasVEF_EMP_TAJUICMSE115", {n(2), n(202403)});
  // Each text is compared exactly, spaces included. With nothing staged, each counting procedure
  // receives 0 as its last key.
  const std::vector<std::string> esperados = {
      " SELECT BDSESSAO, BDCODEMP, COUNT(BDCHAVE) BDQTD  FROM TMP_VEF_EMP_TMOVK200_TEMP  WHERE BDSESSAO = 2  "
      "AND "
      "BDEDITCHAVE IS NULL  GROUP BY BDSESSAO, BDCODEMP",
      "EXECUTE PROCEDURE SP_ATUALIZAR_TMP_BLOCOK200(2, 0, 9)",
      " SELECT BDCODEMP, COUNT(BDCHAVE) BDQTD  FROM TMP_VEF_EMP_TMOVK230_K250_TEMP  WHERE BDSESSAO = 2 AND "
      "BDEDITCHAVE IS NULL  GROUP BY BDSESSAO, BDCODEMP",
      "SELECT K.BDCODEMP, COUNT(K.BDCHAVE) BDQTD FROM TMP_VEF_EMP_TMOVK260_TEMP K WHERE K.BDSESSAO = 2 AND "
      "BDEDITCHAVE IS NULL GROUP BY K.BDCODEMP",
      "SELECT K.BDCODEMP, COUNT(K.BDCHAVE) BDQTD FROM TMP_VEF_EMP_TMOVK270_TEMP K WHERE K.BDSESSAO = 2 AND "
      "K.BDEDITCHAVE IS NULL GROUP BY K.BDCODEMP",
      "EXECUTE PROCEDURE SP_ATUALIZAR_TMP_TEQUIPSAT(2, 1)",
      "UPDATE TMP_VEF_EMP_TMOVSAI_TEMP S  SET S.BDCODEQUIPSAT = (SELECT BDEDITCHAVE                         "
      "FROM "
      "TMP_VEF_BASE_TEQUIPASAT_TEMP E                         WHERE E.BDSESSAO = 2 AND E.BDCODEQUIPSAT = "
      "S.BDCODEQUIPSAT)  WHERE S.BDSESSAO = 3   AND (SELECT BDEDITCHAVE         FROM "
      "TMP_VEF_BASE_TEQUIPASAT_TEMP "
      "E         WHERE E.BDSESSAO = 2 AND E.BDCODEQUIPSAT = S.BDCODEQUIPSAT) > 0 ",
      "EXECUTE PROCEDURE SP_SETA_COMPETENCIA(202403);",
      "EXECUTE PROCEDURE SP_LANCA_AJUSTE_E115(2);",
      " SELECT BDSESSAO, BDCODEMP, COUNT(BDORDEME115) BDQTD  FROM TMP_VEF_EMP_TAJUICMSE115_TEMP  WHERE "
      "BDSESSAO = "
      "2  GROUP BY BDSESSAO, BDCODEMP ",
      "EXECUTE PROCEDURE SP_ATUALIZAR_TMP_TAJUICMSE115(2, 0);",
  };
  const auto enviados = sqls();
  // Only presence is checked, not order, so other statements between them do not matter.
  for (const std::string& esperado : esperados)
    EXPECT_NE(std::find(enviados.begin(), enviados.end(), esperado), enviados.end()) << esperado;
}

TEST_F(Consolidacao, BlocksWithoutCountPassTheirArgumentsAndReserveNothing) {
  observarGerador();
  ef("SetInconsistencia1923", {n(2), n(3), n(4)});
  ef("SetInconsistenciasC470", {n(5), n(6), n(7)});
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_1923"), "2,3,4");
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_ITEMDOCECF"), "5,6,7");
  // The message is streamed only when the expectation fails, that is when sqls() has an element,
  // so front() is never taken on an empty vector.
  EXPECT_TRUE(sqls().empty()) << sqls().front();
}

TEST_F(Consolidacao, E115SetsThePeriodPostsTheAdjustmentsAndCountsEveryRow) {
  // The third row is already keyed.
  estagia("TMP_VEF_EMP_TAJUICMSE115_TEMP", "BDORDEME115", {{2, 5, "null"}, {2, 5, "7"}, {2, 5, "null"}});
  ef("SetInconsistenciasVEF_EMP_TAJUICMSE115", {n(2), n(202403)});
  // The period is set and the adjustments are posted before the count's procedure runs.
  EXPECT_EQ(nomesChamados(), "SP_SETA_COMPETENCIA|SP_LANCA_AJUSTE_E115|SP_ATUALIZAR_TMP_TAJUICMSE115");
  EXPECT_EQ(chamadasIsql("SP_SETA_COMPETENCIA"), "202403");
  EXPECT_EQ(chamadasIsql("SP_LANCA_AJUSTE_E115"), "2");
  // Unlike K200, the E115 count has no BDEDITCHAVE filter, so the keyed row 7 counts too: 3.
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_TAJUICMSE115"), "2,3");
}

// With no rows staged, each RedZ call reserves one key of company 0: 1, then 2. A file of one
// newline, created between the calls in the instance folder, turns the last argument from FALSE to
// TRUE on the very next call.
TEST_F(Consolidacao, TheDebugSwitchIsReadAtEveryCall) {
  ef("SetInconsistenciasImpLancRedZ", {n(2), n(3), n(4), n(202403)});
  std::ofstream(inst.pasta() / "importacaodebug.zyn").put('\n');
  ef("SetInconsistenciasImpLancRedZ", {n(2), n(3), n(4), n(202403)});
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_TMOVREDZ"), "2,3,4,1,202403,FALSE|2,3,4,2,202403,TRUE");
}

// Each sub-assessment's last key goes in one list argument as "sub=last.". Sub-assessment 3 has
// 1035 plus five rows, 1040; sub-assessment 7 has 2213 plus two rows, 2215. Session 5 has no rows
// and gets an empty list.
TEST_F(Consolidacao, Register1926GetsOneBlockPerSubAssessmentInOneList) {
  exec("insert into VEF_EMP_TMOVAJU1926 (BDCODEMP, BDCODSUBAPU, BDORDEM1926) values (5, 3, 1035)");
  exec("insert into VEF_EMP_TMOVAJU1926 (BDCODEMP, BDCODSUBAPU, BDORDEM1926) values (5, 7, 2213)");
  for (int i = 0; i < 5; ++i)
    exec(
        "insert into TMP_VEF_EMP_TMOVAJU1926_TEMP (BDSESSAO, BDCODEMP, BDCODSUBAPU, BDORDEM1926) values (2, "
        "5, 3, " +
        std::to_string(i) + ")");
  for (int i = 0; i < 2; ++i)
    exec(
        "insert into TMP_VEF_EMP_TMOVAJU1926_TEMP (BDSESSAO, BDCODEMP, BDCODSUBAPU, BDORDEM1926) values (2, "
        "5, 7, " +
        std::to_string(i) + ")");
  ef("SetInconsistencia1926", {n(2)});
  ef("SetInconsistencia1926", {n(5)});
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_1926"), "2,3=1040.7=2215.|5,");
}

TEST_F(Consolidacao, SatDevicesAreKeyedAndTheExitsNamingThemFollow) {
  // Company 5's last device key is 40, so two staged devices make the last 42.
  exec("insert into VEF_BASE_TEQUIPASAT (BDCODEMP, BDCODEQUIPSAT) values (5, 40)");
  for (int codigo : {9, 7})
    exec("insert into TMP_VEF_BASE_TEQUIPASAT_TEMP (BDSESSAO, BDCODEMP, BDCODEQUIPSAT) values (2, 5, " +
         std::to_string(codigo) + ")");
  for (const char* saida : {"3, 7", "3, 9", "3, 11", "4, 7"})
    exec("insert into TMP_VEF_EMP_TMOVSAI_TEMP (BDSESSAO, BDCODEQUIPSAT) values (" + std::string(saida) +
         ")");
  ef("SetInconsistenciasEquipSat", {n(2), n(3)});
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_TEQUIPSAT"), "2,42");
  // Session 3's exits that named 7 and 9 now hold 41 and 42. The exit naming 11, which no staged
  // device has, stays, and so does session 4's exit, because the update is limited to session 3.
  EXPECT_EQ(
      isql("select cast(list(BDSESSAO || ':' || BDCODEQUIPSAT, ' ') as varchar(200)) from (select * from "
           "TMP_VEF_EMP_TMOVSAI_TEMP order by BDSESSAO, BDCODEQUIPSAT)"),
      "3:11 3:41 3:42 4:7");

  // A session without devices: nothing runs at all.
  exec("delete from TEST_CALLS");
  // Session 8 has no staged devices.
  ef("SetInconsistenciasEquipSat", {n(8), n(3)});
  EXPECT_EQ(nomesChamados(), "<null>");
}

// --- the exits ---

class ConsolidacaoSaidas : public Consolidacao {
 protected:
  // Nine arguments: session 2, the products' session, 7, 8 and the period, then true, followed by
  // cancel, the user and automatic products.
  static std::vector<zyn::JsonValue> argumentos(int sessaoPro, bool cancelar, int usuario,
                                                bool cadastroAuto) {
    return {n(2),
            n(sessaoPro),
            n(7),
            n(8),
            n(202403),
            zyn::JsonValue::boolean(true),
            zyn::JsonValue::boolean(cancelar),
            n(usuario),
            zyn::JsonValue::boolean(cadastroAuto)};
  }
  // A staged product with every code and rate set.
  void produto(int sessao, int chave) {
    // The CSTs are 'a' to 'g', the ICMS rate is 7.5 and every other rate is 1, so the output shows
    // which fields the consolidation overwrote.
    exec(
        "insert into TMP_TCADPRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCODCSTIPISAI, BDCODCSTPISSAI, "
        "BDCODCSTCOFSAI, "
        "BDCODCSTICMS, BDCODCSTIPIENT, BDCODCSTPISENT, BDCODCSTCOFENT, BDALIQICMS, BDALIQPIS, BDALIQCOF, "
        "BDALIQPISENT, BDALIQCOFENT, BDALIQIPI, BDALIQICMSST) values (" +
        std::to_string(sessao) + ", " + std::to_string(chave) +
        ", 'a', 'b', 'c', 'd', 'e', 'f', 'g', 7.5, 1, 1, 1, 1, 1, 1)");
  }
  // An exit item of session 2 naming the product.
  void item(int chave, int produto, const std::string& valores) {
    // valores fill, in order, the IPI, PIS, COFINS and ICMS CSTs, then the ICMS, PIS, COFINS, IPI
    // and ST rates.
    exec(
        "insert into TMP_VEF_EMP_TMOVPROSAI_TEMP (BDSESSAO, BDCODEMP, BDCHAVE, BDORDEM, BDORDEMPRO, "
        "BDALTCODPROD, "
        "BDCODCSTIPI, BDCODCSTPIS, BDCODCSTCOF, BDCODCSTICMS, BDALIQICMS, BDALIQPIS, BDALIQCOFINS, "
        "BDALIQIPI, "
        "BDALIQST) values (2, 5, " +
        std::to_string(chave) + ", 1, 1, " + std::to_string(produto) + ", " + valores + ")");
  }
  // The product's fourteen fields joined by spaces, with 'null' for a missing one.
  std::string tributacao(int sessao, int chave) {
    return isql(
        "select cast(coalesce(BDCODCSTIPISAI, 'null') || ' ' || coalesce(BDCODCSTPISSAI, 'null') || ' ' || "
        "coalesce(BDCODCSTCOFSAI, 'null') || ' ' || coalesce(BDCODCSTICMS, 'null') || ' ' || "
        "coalesce(BDCODCSTIPIENT, 'null') || ' ' || coalesce(BDCODCSTPISENT, 'null') || ' ' || "
        "coalesce(BDCODCSTCOFENT, 'null') || ' ' || coalesce(cast(BDALIQICMS as varchar(20)), 'null') || ' ' "
        "|| coalesce(cast(BDALIQPIS as varchar(20)), "
        "'null') || ' ' || coalesce(cast(BDALIQCOF as varchar(20)), 'null') || ' ' || "
        "coalesce(cast(BDALIQPISENT as varchar(20)), 'null') || ' ' || "
        "coalesce(cast(BDALIQCOFENT as varchar(20)), 'null') || ' ' || coalesce(cast(BDALIQIPI as "
        "varchar(20)), 'null') || ' ' || coalesce(cast(BDALIQICMSST as varchar(20)), "
        "'null') as varchar(300)) from TMP_TCADPRO_TEMP where BDSESSAO = " +
        std::to_string(sessao) + " and BDEDITCHAVE = " + std::to_string(chave));
  }
  // Three exits of session 2, company 5; the third is already keyed.
  void saidas() {
    for (const char* chave : {"null", "null", "44"})
      exec("insert into TMP_VEF_EMP_TMOVSAI_TEMP (BDSESSAO, BDCODEMP, BDEDITCHAVE) values (2, 5, " +
           std::string(chave) + ")");
  }
};

TEST_F(ConsolidacaoSaidas, CancellingSetsTheUserAndCancelsOnly) {
  vincularSessao();
  saidas();
  // Cancelling runs only the user and cancel procedures: no consolidation and no product update.
  ef("SetInconsistenciasImpLancSai", argumentos(6, true, 4, true));
  EXPECT_EQ(nomesChamados(), "SP_SETA_USUARIO|SP_CANCELAR_LAN_BASE");
  EXPECT_EQ(chamadasIsql("SP_SETA_USUARIO"), "4");
  EXPECT_EQ(chamadasIsql("SP_CANCELAR_LAN_BASE"), "2,TRUE");
}

TEST_F(ConsolidacaoSaidas, ExitsAreConsolidatedOnTheSessionAndTheProductsTakeTheLastItemsTaxes) {
  const std::string anexo = vincularSessao();
  saidas();
  produto(6, 501);
  produto(6, 502);
  item(1, 501, "'01', '02', '03', '04', 10, 11, 12, 13, 14");
  item(2, 501, "'51', '52', '53', '54', 20, 21, 22, 23, 24");
  ef("SetInconsistenciasImpLancSai", argumentos(6, false, 0, true));

  // 3 counts all three exits, the keyed one included. 6, 7 and 8 are the products' session and the
  // two fixed arguments.
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_TMOVSAI"), "2,202403,3,True,6,7,8,FALSE");
  // The exits run on the connection vincularSessao bound, and the product update runs on another.
  EXPECT_EQ(isql("select CONEXAO from TEST_CALLS where NAME = 'SP_ATUALIZAR_TMP_TMOVSAI'"), anexo);
  EXPECT_EQ(nomesChamados(), "SP_ATUALIZAR_TMP_TMOVSAI|SP_ATUALIZAR_CST_PROD");
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_CST_PROD"), "6,TRUE");
  EXPECT_NE(isql("select CONEXAO from TEST_CALLS where NAME = 'SP_ATUALIZAR_CST_PROD'"), anexo);
  // The item with the highest key; the product's ICMS rate stays.
  EXPECT_EQ(tributacao(6, 501),
            "51 52 53 54 51 52 53 7.5000 21.0000 22.0000 21.0000 22.0000 23.0000 24.0000");
  // A product of the session that no exit item names (one only entries use)
  // keeps its imported codes and rates.
  EXPECT_EQ(tributacao(6, 502), "a b c d e f g 7.5000 1.0000 1.0000 1.0000 1.0000 1.0000 1.0000");
}

// Session 0 holds every import's manual-entry products: the same guard.
TEST_F(ConsolidacaoSaidas, OnSessionZeroOnlyTheProductsTheItemsNameAreTouched) {
  vincularSessao();
  produto(0, 501);
  produto(0, 502);
  item(1, 501, "'51', '52', '53', '54', 20, 21, 22, 23, 24");
  // Product 501 takes item 501's values, both exit and entry CSTs, while its ICMS rate 7.5 stays.
  ef("SetInconsistenciasImpLancSai", argumentos(0, false, 0, true));
  EXPECT_EQ(tributacao(0, 501),
            "51 52 53 54 51 52 53 7.5000 21.0000 22.0000 21.0000 22.0000 23.0000 24.0000");
  // Product 502, which no item names, keeps its imported values although it is in the same
  // session.
  EXPECT_EQ(tributacao(0, 502), "a b c d e f g 7.5000 1.0000 1.0000 1.0000 1.0000 1.0000 1.0000");
  // The products changed without SP_ATUALIZAR_CST_PROD being called.
  EXPECT_EQ(nomesChamados(), "SP_ATUALIZAR_TMP_TMOVSAI");
}

TEST_F(ConsolidacaoSaidas, ExitsOfTwoCompaniesAreRefusedBeforeAnyKeyIsReserved) {
  vincularSessao();
  saidas();
  // A second company, 3, among session 2's exits.
  exec("insert into TMP_VEF_EMP_TMOVSAI_TEMP (BDSESSAO, BDCODEMP, BDEDITCHAVE) values (2, 3, null)");
  const auto [classe, mensagem] =
      falha("TEFMetodos", "SetInconsistenciasImpLancSai", argumentos(6, false, 0, true));
  EXPECT_EQ(
      mensagem,
      "A sessão tem registros de mais de uma empresa (3, 5); as chaves são reservadas para uma empresa por "
      "sessão. Importe cada empresa em uma sessão própria.");
  EXPECT_EQ(nomesChamados(), "<null>");
  // Company 5's exit keys are untouched: the next is 1.
  EXPECT_EQ(ef("GetChave_VEF_EMP_TMOVSAI", {n(5), n(0), n(1)}).toJson(), "1");
}

TEST_F(ConsolidacaoSaidas, WithoutAutomaticProductsTheProductsAreLeftAlone) {
  vincularSessao();
  produto(6, 501);
  item(1, 501, "'51', '52', '53', '54', 20, 21, 22, 23, 24");
  ef("SetInconsistenciasImpLancSai", argumentos(6, false, 0, false));
  EXPECT_EQ(tributacao(6, 501), "a b c d e f g 7.5000 1.0000 1.0000 1.0000 1.0000 1.0000 1.0000");
  EXPECT_EQ(nomesChamados(), "SP_ATUALIZAR_TMP_TMOVSAI");
  // Nothing is staged, so the key is 0; without automatic products only the exits' procedure runs.
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_TMOVSAI"), "2,202403,0,True,6,7,8,FALSE");
}

TEST_F(ConsolidacaoSaidas, WithoutABoundSessionNothingRuns) {
  const auto [classe, mensagem] =
      falha("TEFMetodos", "SetInconsistenciasImpLancSai", argumentos(6, false, 4, true));
  // Without vincularSessao the method fails before calling anything.
  EXPECT_EQ(mensagem, "Erro interno em function TEFMetodos.SetInconsistenciasImpLancSai. Connection=nil");
  EXPECT_EQ(nomesChamados(), "<null>");
}

// --- the participants' marks ---

class Marcas : public Consolidacao {
 protected:
  // Session 4 has marks 5, 0, 7 and null, and session 5 has 9, the state kAntes spells out.
  void SetUp() override {
    Consolidacao::SetUp();
    for (const char* linha : {"4, 1, 5", "4, 2, 0", "4, 3, 7", "4, 4, null", "5, 1, 9"})
      exec("insert into TMP_TTERCEIRO (BDSESSAO, BDCODTER, BDINCONSISTENTE) values (" + std::string(linha) +
           ")");
  }
  std::string marcas() {
    return isql(
        "select cast(list(BDSESSAO || ':' || BDCODTER || '=' || coalesce(cast(BDINCONSISTENTE as "
        "varchar(11)), 'null'), ' ') as "
        "varchar(200)) from (select * from TMP_TTERCEIRO order by BDSESSAO, BDCODTER)");
  }
  // One record of session 4 that sets the mark of the given participant.
  static std::string registro(int codigo, int marca) {
    return R"({"BDCODTER": )" + std::to_string(codigo) + R"(, "BDINCONSISTENTE": )" + std::to_string(marca) +
           R"(, "BDSESSAO": 4, "BDEDITCHAVE": 0})";
  }
  static constexpr const char* kAntes = "4:1=5 4:2=0 4:3=7 4:4=null 5:1=9";
};

TEST_F(Marcas, TheSessionsMarksAreClearedThenEachRecordsIsSet) {
  ef("SetUpdateRegInconFromTmpTerceiro",
     {j(R"({"Sessao": 4, "Registros": [)" + registro(3, 2) + ", " + registro(4, 6) + "]}")});
  // 4:1 loses its 5 while 4:2 keeps its 0. Participants 3 and 4 take the records' 2 and 6, and
  // session 5 is untouched.
  EXPECT_EQ(marcas(), "4:1=null 4:2=0 4:3=2 4:4=6 5:1=9");
}

TEST_F(Marcas, AnArgumentThatFailsChangesNoMark) {
  // Without "Registros": accepted, nothing changes.
  ef("SetUpdateRegInconFromTmpTerceiro", {j(R"({"Sessao": 4})")});
  EXPECT_EQ(marcas(), kAntes);
  // A session given as text, and a second record without BDCODTER; in the second case the valid
  // first record is not applied either.
  const std::string falhas[] = {
      R"({"Sessao": "4", "Registros": [)" + registro(3, 2) + "]}",
      R"({"Sessao": 4, "Registros": [)" + registro(3, 2) +
          R"(, {"BDINCONSISTENTE": 1, "BDSESSAO": 4, "BDEDITCHAVE": 0}]})",
  };
  for (const std::string& argumento : falhas) {
    SCOPED_TRACE(argumento);
    // falha answers "<no error>" when nothing was raised.
    EXPECT_NE(falha("TEFMetodos", "SetUpdateRegInconFromTmpTerceiro", {j(argumento)}).first, "<no error>");
    EXPECT_EQ(marcas(), kAntes);
  }
}

// --- failures, each on a fresh server ---

struct CasoFalha {
  const char* nome;
  const char* antes;  // run on the database before the server starts
  const char* metodo;
  const char* procedimento;
  const char* esperado;  // the procedure's calls; "<null>": none
  // Whether the client receives an error.
  bool levanta;
  bool estagia;  // two staged K200 rows of session 2, company 5
};

// Lets gtest print a case by its name.
void PrintTo(const CasoFalha& c, std::ostream* os) { *os << c.nome; }

class FalhasConsolidacao : public Consolidacao, public ::testing::WithParamInterface<CasoFalha> {
 protected:
  // The case's statement changes the database before the server starts, so the server meets it
  // from its first call.
  void antesDeIniciar() override {
    Consolidacao::antesDeIniciar();
    inst.executar(GetParam().antes);
  }
};

TEST_P(FalhasConsolidacao, TheJobEndsCleanlyAndTheNextRunsAtOnce) {
  const CasoFalha& c = GetParam();
  if (c.estagia) estagia("TMP_VEF_EMP_TMOVK200_TEMP", "BDCHAVE", {{2, 5, "null"}, {2, 5, "null"}});
  const auto [classe, mensagem] = falha("TEFMetodos", c.metodo, {n(2), n(9)});
  EXPECT_EQ(classe != "<no error>", c.levanta) << classe << ": " << mensagem;
  EXPECT_EQ(chamadasIsql(c.procedimento), c.esperado);
  // Only ProcedimentoQueLevanta takes this branch: the procedure's failure is not raised to the
  // client but written to the query log and the error log.
  if (std::string(c.procedimento) == "SP_ATUALIZAR_TMP_BLOCOK200" && !c.levanta) {
    EXPECT_NE(queryLog().find("SP_ATUALIZAR_TMP_BLOCOK200"), std::string::npos);
    EXPECT_NE(logErrXml().find("SP_ATUALIZAR_TMP_BLOCOK200"), std::string::npos) << logErrXml();
  }
  // Every case must log the release of the method's lock.
  EXPECT_NE(logMutex().find("BDACAO=\"LIBEROU\" BDMETODO=\"" + std::string(c.metodo) + "\""),
            std::string::npos);

  ASSERT_TRUE(travaDeComandosLivre());
  // A new desktop client's job runs at once after the failure.
  auto outro = desktop();
  outro->call("TEFMetodos", "SetInconsistencia1923", {n(7), n(8), n(9)});
  EXPECT_EQ(chamadasIsql("SP_ATUALIZAR_TMP_1923"), "7,8,9");
}

// A missing staged K200 table raises, while a missing K260 table does not and its procedure gets
// 0. A dropped keyed table raises, and a failing procedure is only logged. Each case's test takes
// its name from nome.
INSTANTIATE_TEST_SUITE_P(
    Casos, FalhasConsolidacao,
    ::testing::Values(
        CasoFalha{"ContagemSemTabela", "drop table TMP_VEF_EMP_TMOVK200_TEMP", "SetInconsistenciasBlocoK200",
                  "SP_ATUALIZAR_TMP_BLOCOK200", "<null>", true, false},
        CasoFalha{"AlgumaLinhaSemTabela", "drop table TMP_VEF_EMP_TMOVK260_TEMP",
                  "SetInconsistenciasBlocoK260", "SP_ATUALIZAR_TMP_BLOCOK260", "2,0,9", false, false},
        CasoFalha{"ProcedimentoQueLevanta",
                  "create or alter procedure SP_ATUALIZAR_TMP_BLOCOK200 (PRSESSAO VARCHAR(20), PRULTIMO "
                  "VARCHAR(20), PRTERMINAL VARCHAR(20)) as declare variable X integer; begin X = 1 / 0; end",
                  "SetInconsistenciasBlocoK200", "SP_ATUALIZAR_TMP_BLOCOK200", "<null>", false, true},
        CasoFalha{"TabelaChaveadaSemTabela", "drop table VEF_EMP_TMOVK200", "SetInconsistenciasBlocoK200",
                  "SP_ATUALIZAR_TMP_BLOCOK200", "<null>", true, true}),
    [](const ::testing::TestParamInfo<CasoFalha>& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace zyn::tax_books::test
