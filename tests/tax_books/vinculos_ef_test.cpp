// The linking of staged tax-book rows over TCP, observed through isql-fb:
// C176 records to the staged participants by tax number and by name, the
// products' layout participants, the K procedures and the four members that
// do nothing.

#include <gtest/gtest.h>

#include "consolidacao_fixture.h"

namespace zyn::tax_books::test {
namespace {

// Stages tax-book rows in the temporary tables, runs one server method through ef() with a session
// number, and reads the rows back through isql to check how they were linked. The participante
// helper splices its arguments into the SQL unquoted, so texts must arrive already quoted and a
// key may be the literal null. Each readback uses list() over rows ordered by session and code, so
// the expected string does not depend on storage order. The mutex log is searched for the LIBEROU
// entry of the method just called. The last test checks that each K method hands its argument to
// its own procedure, and that four other members return null, call no procedure and leave the
// mutex log as it was.
class Vinculos : public ConsolidacaoFixture {
 protected:
  void participante(int sessao, const char* chave, int codigo, const char* cnpj, const char* nome) {
    exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER, BDCGCTER, BDNOMETER) values (" +
         std::to_string(sessao) + ", " + chave + ", " + std::to_string(codigo) + ", " + cnpj + ", " + nome +
         ")");
  }
};

TEST_F(Vinculos, C176RecordsTakeTheParticipantByTaxNumberThenByName) {
  participante(9, "77", 1, "'111'", "'ALFA'");
  participante(9, "88", 2, "'222'", "'BETA'");
  // Only the first three records are session 2, so the session-3 record must come back untouched.
  // In the expected result, '111' matches ALFA by tax number and takes key 77 and that name. '999'
  // has no tax match and falls back to the name BETA, getting 88. '000' matches neither, and both
  // its code and its name end up null.
  for (const char* registro :
       {"2, '111', 'OUTRO NOME'", "2, '999', 'BETA'", "2, '000', 'NINGUEM'", "3, '111', 'OUTRO NOME'"})
    exec("insert into TMP_VEF_EMP_TMOVSTC176_TEMP (BDSESSAO, BDCNPJ_NFE, BDNOMETER_NFE) values (" +
         std::string(registro) + ")");
  ef("VinculaParticipanteRetC176", {n(2)});
  EXPECT_EQ(
      isql("select cast(list(BDSESSAO || ':' || BDCNPJ_NFE || '=' || coalesce(cast(BDCODTER_NFE as "
           "varchar(11)), 'null') || '/' || coalesce(BDNOMETER_NFE, 'null'), ' ') as varchar(300)) from "
           "(select * from TMP_VEF_EMP_TMOVSTC176_TEMP order by BDSESSAO, BDCNPJ_NFE)"),
      "2:000=null/null 2:111=77/ALFA 2:999=88/BETA 3:111=null/OUTRO NOME");
  EXPECT_NE(logMutex().find("BDACAO=\"LIBEROU\" BDMETODO=\"VinculaParticipanteRetC176\""), std::string::npos);
}

TEST_F(Vinculos, ProductsTakeTheFinalCodeOfTheirLayoutsFirstParticipant) {
  participante(1, "null", 5, "'333'", "'A'");
  participante(1, "99", 9, "'333'", "'B'");
  participante(1, "80", 8, "'444'", "'C'");
  participante(1, "42", 2, "'444'", "'D'");
  // Tax number 333 has two participants. The expected 0 fits the lower-coded one, code 5, whose
  // null key reads as 0. For 444, code 2 wins over code 8 and gives key 42. P3 has no tax number
  // and keeps 123. P4's 555 matches nobody, and its 123 becomes null. P5 is in session 5 and stays
  // as staged.
  for (const char* produto : {"4, 'P1', '333', null", "4, 'P2', '444', null", "4, 'P3', null, 123",
                              "4, 'P4', '555', 123", "5, 'P5', '444', 123"})
    exec("insert into TMP_TCADPRO_TEMP (BDSESSAO, BDCODSAIDA, BDCNPJTERLAYOUT, BDCODTERLAYOUT) values (" +
         std::string(produto) + ")");
  ef("VincularProdutoDeEntradaPart", {n(4)});
  EXPECT_EQ(
      isql(
          "select cast(list(BDCODSAIDA || '=' || coalesce(cast(BDCODTERLAYOUT as varchar(11)), 'null'), ' ') "
          "as varchar(300)) from (select * from TMP_TCADPRO_TEMP order by BDCODSAIDA)"),
      "P1=0 P2=42 P3=123 P4=null P5=123");
  EXPECT_NE(logMutex().find("BDACAO=\"LIBEROU\" BDMETODO=\"VincularProdutoDeEntradaPart\""),
            std::string::npos);
}

TEST_F(Vinculos, KMethodsPassTheTerminalAndTheOthersDoNothing) {
  ef("VincularProdutoDestinoK220", {n(9)});
  ef("VincularProdutoSubstitutoK235K255", {n(10)});
  ef("VincularProdutoSubstitutoK275", {n(11)});
  EXPECT_EQ(chamadasIsql("SP_UPDATE_K220"), "9");
  EXPECT_EQ(chamadasIsql("SP_UPDATE_K235K255"), "10");
  EXPECT_EQ(chamadasIsql("SP_UPDATE_K275"), "11");

  // TEST_CALLS is emptied and the mutex log captured here, so the four calls below can be shown to
  // record nothing at all.
  exec("delete from TEST_CALLS");
  const std::string antes = logMutex();
  for (const char* metodo :
       {"VincularParticipanteD130", "VincularParticipanteD160", "VincularParticipantesC115"})
    EXPECT_TRUE(ef(metodo, {n(2)}).isNull()) << metodo;
  // This member takes an extra text argument, but it does nothing either.
  EXPECT_TRUE(ef("VincularParticipantesGRF", {n(2), s("E")}).isNull());
  EXPECT_EQ(nomesChamados(), "<null>");
  EXPECT_EQ(logMutex(), antes);
}

}  // namespace
}  // namespace zyn::tax_books::test
