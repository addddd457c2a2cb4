// The payroll volume-count texts as the finance client gets them over the
// protocol and runs them on its own connection.

#include <gmock/gmock.h>

#include "accounting_finance/finance/volumes_folha.h"
#include "textos_sql_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The arguments a method takes after the client list: a reference range, a range with a contract
// flag, the flag alone, or nothing more.
enum class Forma { Periodo, Contrato, Ativos, Lista };

struct Metodo {
  const char* nome;
  Forma forma;
};

// Several tests index this table by position. Index 2 is GetSqlQtdAtivos, 3
// GetSqlQtdColaboradoresNormaisAtivos, 4 GetSqlQtdCalcEstagiariosAtivos, 5
// GetSqlQtdCalcColaboradores and 9 GetSqlQtdCalcAutonomos. Reordering the table breaks those
// tests.
constexpr Metodo kMetodos[] = {
    {"GetSqlQtdAdmitidos", Forma::Contrato},
    {"GetSqlQtdDemitidos", Forma::Contrato},
    {"GetSqlQtdAtivos", Forma::Ativos},
    {"GetSqlQtdColaboradoresNormaisAtivos", Forma::Lista},
    {"GetSqlQtdCalcEstagiariosAtivos", Forma::Lista},
    {"GetSqlQtdCalcColaboradores", Forma::Periodo},
    {"GetSqlQtdCalcProLabore", Forma::Periodo},
    {"GetSqlQtdCalcEstagiarios", Forma::Periodo},
    {"GetSqlQtdCalcRescisoes", Forma::Periodo},
    {"GetSqlQtdCalcAutonomos", Forma::Periodo},
    {"GetSqlQtdCalcFeriasColetivas", Forma::Periodo},
    {"GetSqlQtdCalcFeriasIndividual", Forma::Periodo},
    {"GetSqlQtdCalcAdiantamentoSalarial", Forma::Periodo},
    {"GetSqlQtdCalcFolhaComplementar", Forma::Periodo},
    {"GetSqlQtdCalcPLR", Forma::Periodo},
    {"GetSqlQtdCalcAdiantamento13Salario", Forma::Periodo},
    {"GetSqlQtdCalc13Salario", Forma::Periodo},
    {"GetSqlQtdCalcComplemento13Salario", Forma::Periodo},
};

class VolumesFolhaTest : public TextosSqlFixture {
 protected:
  // Builds the call from the method's Forma. For example, GetSqlQtdAdmitidos with list "", range
  // 202401–202403 and flag 1 sends ["", 202401, 202403, 1]. An Ativos method sends only the list
  // and the flag, and its range is dropped.
  std::string volume(const Metodo& m, const std::string& lista, int32_t ini, int32_t fin, int32_t contr = 0) {
    std::vector<zyn::JsonValue> args = {s(lista)};
    switch (m.forma) {
      case Forma::Periodo: args.insert(args.end(), {n(ini), n(fin)}); break;
      case Forma::Contrato: args.insert(args.end(), {n(ini), n(fin), n(contr)}); break;
      case Forma::Ativos: args.push_back(n(contr)); break;
      case Forma::Lista: break;
    }
    return texto("TFinanceiroMetodos", m.nome, std::move(args));
  }
  std::vector<std::string> contagem(const char* nome, std::string_view referencia, const std::string& lista,
                                    int32_t ini, int32_t fin, int32_t contr = 0) {
    // Runs the named method's text and returns rows of company, service code, quantity and the
    // column named by referencia, sorted as joined strings. An unknown name records a failure and
    // returns nothing.
    for (const Metodo& m : kMetodos)
      if (std::string_view(m.nome) == nome)
        return linhas(volume(m, lista, ini, fin, contr),
                      {"BDCODEMP", "BDCODCOBSERV", "BDQUANTIDADE", referencia});
    ADD_FAILURE() << "no method " << nome;
    return {};
  }
};

// Every text prepares for each form of list and range; only the empty list
// drops the filter, blanks are kept, and a range without its end bounds the
// references from below only.
TEST_F(VolumesFolhaTest, EveryTextPreparesForEachListAndRange) {
  struct Faixa {
    int32_t ini, fin;
  };
  // Each of the 18 methods is checked with 2 ranges and 3 lists. "7, 9" keeps its space in the
  // filter, and an end of 0 leaves the range without any "<=".
  for (const Metodo& m : kMetodos) {
    for (const Faixa f : {Faixa{202401, 0}, Faixa{202401, 202403}}) {
      for (const std::string lista : {"", "12,15", "7, 9"}) {
        const std::string sql = volume(m, lista, f.ini, f.fin);
        EXPECT_EQ(prepara(sql), "") << m.nome << " [" << lista << "] " << f.fin << "\n" << sql;
        if (lista.empty())
          EXPECT_THAT(sql, Not(HasSubstr("BDCODEMP in ("))) << m.nome;
        else
          EXPECT_THAT(sql, HasSubstr("BDCODEMP in (" + lista + ") ")) << m.nome;
        if (m.forma == Forma::Periodo || m.forma == Forma::Contrato) {
          EXPECT_THAT(sql, HasSubstr(">= 202401 ")) << m.nome;
          if (f.fin == 0)
            EXPECT_THAT(sql, Not(HasSubstr("<="))) << m.nome;
          else
            EXPECT_THAT(sql, HasSubstr("<= 202403 ")) << m.nome;
        }
      }
    }
    // Blanks go in as they came, and the engine refuses them.
    const std::string brancos = volume(m, "   ", 202401, 202403);
    // The list "   " is inserted verbatim between the parentheses, so the text cannot prepare.
    EXPECT_THAT(brancos, HasSubstr("in (   )")) << m.nome;
    EXPECT_NE(prepara(brancos), "") << m.nome;
  }
  // Autonomous-worker counts group by the INSS service reference.
  EXPECT_THAT(volume(kMetodos[9], "", 202401, 0), EndsWith(") FN group by FN.BDCODEMP, BDREFINSSSERV "));
  // Employee counts join the contract table and keep rows whose flag is null or 0.
  EXPECT_THAT(
      volume(kMetodos[5], "", 202401, 0),
      HasSubstr(") FN left outer join VRH_EMP_TCOLCON C on (C.BDCODEMP = FN.BDCODEMP and C.BDCODCOL = "
                "FN.BDCODCOL) where COALESCE(C.BDCONTRCOL, 0) = 0 group by FN.BDCODEMP, BDREFFN "));
}

TEST_F(VolumesFolhaTest, DatedEventsCountUnderTheirMonthAndReferencedOnesUnderTheirReference) {
  inst.db().isql(R"(
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDDATAPAGFE, BDCOLETIVASFE) values (12, 1, '2024-03-15', 'TRUE');
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDDATAPAGFE, BDCOLETIVASFE) values (12, 2, '2024-03-15', 'true');
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDDATAPAGFE, BDCOLETIVASFE) values (12, 3, '2024-03-15', 'FALSE');
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDDATAPAGFE, BDCOLETIVASFE) values (12, 4, '2024-03-15', null);
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDDATAPAGFE, BDCOLETIVASFE) values (12, 5, '2023-12-20', 'FALSE');
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDDATAPAGFE, BDCOLETIVASFE) values (12, 6, '2024-04-01', 'FALSE');
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDDATAPAGFE, BDCOLETIVASFE) values (15, 1, '2024-01-31', 'FALSE');
insert into VRHF_EMP_T13SAL (BDCODEMP, BDCODCOL, BDREF13) values (12, 1, 202312);
insert into VRHF_EMP_T13SAL (BDCODEMP, BDCODCOL, BDREF13) values (12, 2, 202401);
insert into VRHF_EMP_T13SAL (BDCODEMP, BDCODCOL, BDREF13) values (12, 3, 202401);
insert into VRHF_EMP_TC13SAL (BDCODEMP, BDCODCOL, BDREFC13, BDPAGOFNC13) values (12, 1, 202402, 'TRUE');
insert into VRHF_EMP_TC13SAL (BDCODEMP, BDCODCOL, BDREFC13, BDPAGOFNC13) values (12, 2, 202402, null);
insert into VRH_BASE_TTIPOCALCAVUL (BDCODTCA, BDCODCTP) values (1, 7);
insert into VRH_BASE_TTIPOCALCAVUL (BDCODTCA, BDCODCTP) values (2, 3);
insert into VRHF_EMP_TFOLHAAVULSA (BDCODEMP, BDCODCOL, BDDATAFA, BDCODTCA) values (12, 1, '2024-02-10', 1);
insert into VRHF_EMP_TFOLHAAVULSA (BDCODEMP, BDCODCOL, BDDATAFA, BDCODTCA) values (12, 2, '2024-02-10', 2);
commit;
)");
  struct Caso {
    const char* metodo;
    const char* referencia;
    std::vector<std::string> esperado;
  };
  // Collective vacations count the 'TRUE' and 'true' rows of March (2). Individual ones count the
  // 'FALSE' and null rows of March (2) and company 15's January row. December and April fall
  // outside 202401–202403. For the 13th salary, 202312 is out, which leaves two rows in 202401. Of
  // the two complement rows, only one counts.
  const Caso casos[] = {
      {"GetSqlQtdCalcFeriasColetivas", "BDREF", {"12|16|2|202403"}},
      {"GetSqlQtdCalcFeriasIndividual", "BDREF", {"12|17|2|202403", "15|17|1|202401"}},
      {"GetSqlQtdCalc13Salario", "BDREF13", {"12|22|2|202401"}},
      {"GetSqlQtdCalcComplemento13Salario", "BDREFC13", {"12|23|1|202402"}},
      {"GetSqlQtdCalcPLR", "BDREF", {"12|20|1|202402"}},
  };
  for (const Caso& c : casos)
    EXPECT_THAT(contagem(c.metodo, c.referencia, "", 202401, 202403), ElementsAreArray(c.esperado))
        << c.metodo;
  // Without an end, April's row appears. The sorted strings put "12|17|1|202404" before
  // "12|17|2|202403", because '1' sorts before '2'.
  EXPECT_THAT(contagem("GetSqlQtdCalcFeriasIndividual", "BDREF", "12", 202401, 0),
              ElementsAre("12|17|1|202404", "12|17|2|202403"));
}

// Company 12: employee 10 (contract flag null) calculated January to March
// and terminated in March, employee 11 (0) calculated in January in both
// tables, owner 12 (1) calculated in January.
TEST_F(VolumesFolhaTest, CalculationsCountPerTableAndTerminationsUnderTheirReference) {
  inst.db().isql(R"(
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL, BDCONTRCOL) values (12, 10, '2024-01-10', null);
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL, BDCONTRCOL) values (12, 11, '2024-02-05', 0);
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL, BDCONTRCOL) values (12, 12, '2024-02-20', 1);
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL, BDCONTRCOL) values (12, 13, '2023-12-01', null);
insert into VRHF_EMP_TFOLHANORMAL (BDCODEMP, BDCODCOL, BDREFFN) values (12, 10, 202401);
insert into VRHF_EMP_TFOLHANORMAL (BDCODEMP, BDCODCOL, BDREFFN) values (12, 10, 202402);
insert into VRHF_EMP_TFOLHANORMAL (BDCODEMP, BDCODCOL, BDREFFN) values (12, 10, 202403);
insert into VRHF_EMP_TFOLHANORMAL (BDCODEMP, BDCODCOL, BDREFFN) values (12, 11, 202401);
insert into VRHF_EMP_TFOLHATOMADOR (BDCODEMP, BDCODCOL, BDREFTOMADOR) values (12, 11, 202401);
insert into VRHF_EMP_TFOLHANORMAL (BDCODEMP, BDCODCOL, BDREFFN) values (12, 12, 202401);
insert into VRHF_EMP_TFOLHANORMAL (BDCODEMP, BDCODCOL, BDREFFN) values (12, 10, 202312);
insert into VRH_EMP_TRESCISAO (BDCODEMP, BDCODCOL, BDREFRESCISAO) values (12, 10, 202403);
commit;
)");
  // The single termination of March shows up under 202403, with the quantity the text computes.
  EXPECT_THAT(contagem("GetSqlQtdCalcRescisoes", "BDREFRESCISAO", "", 202401, 202403),
              ElementsAre("12|14|3|202403"));
  // January counts employee 10 plus employee 11 in both the normal and the contractor tables,
  // giving 3. The owner is excluded by his flag of 1, and December's row falls outside the range.
  // Sorting as strings puts the count of 3 last.
  EXPECT_THAT(contagem("GetSqlQtdCalcColaboradores", "BDREFFN", "", 202401, 202403),
              ElementsAre("12|11|1|202402", "12|11|1|202403", "12|11|3|202401"));
  EXPECT_THAT(contagem("GetSqlQtdCalcProLabore", "BDREFFN", "", 202401, 202403),
              ElementsAre("12|12|1|202401"));
  // Flag 1 counts only the owner, admitted in February. Flag 0 counts employees 10 and 11 but not
  // 13, whose December admission is out of range, so a null flag counts as 0.
  EXPECT_THAT(contagem("GetSqlQtdAdmitidos", "BDREF", "", 202401, 202403, 1), ElementsAre("12|7|1|202402"));
  EXPECT_THAT(contagem("GetSqlQtdAdmitidos", "BDREF", "", 202401, 202403, 0),
              ElementsAre("12|3|1|202401", "12|3|1|202402"));
  EXPECT_THAT(contagem("GetSqlQtdDemitidos", "BDREFRESCISAO", "", 202401, 202403, 0),
              ElementsAre("12|4|1|202403"));
  // The only termination belongs to an employee whose flag is null, so flag 1 finds nothing.
  EXPECT_THAT(contagem("GetSqlQtdDemitidos", "BDREFRESCISAO", "", 202401, 202403, 1), IsEmpty());
  // Active employees of company 12 with flag 0 come back with admission and termination
  // references, null when there is no termination. The owner is absent.
  EXPECT_THAT(
      linhas(volume(kMetodos[2], "12", 0, 0, 0), {"BDCODEMP", "BDCODCOL", "BDREFADM", "BDREFRESCISAO"}),
      ElementsAre("12|10|202401|202403", "12|11|202402|null", "12|13|202312|null"));
}

// Company 30: 1 an intern (group 5), 2 of group 8, 3 of category 4 with
// eSocial category 111, 4 of category 4 only, 5 of eSocial category 111
// only, 6 without class or category, 7 an owner.
TEST_F(VolumesFolhaTest, NormalEmployeesLeaveOutInternsGroupEightAndTheCategoryPair) {
  inst.db().isql(R"(
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL) values (30, 1, '2020-01-01');
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL) values (30, 2, '2020-01-01');
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL) values (30, 3, '2020-01-01');
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL) values (30, 4, '2020-01-01');
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL) values (30, 5, '2020-01-01');
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL) values (30, 6, '2020-01-01');
insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDDATAADMCOL, BDCONTRCOL) values (30, 7, '2020-01-01', 1);
insert into VRH_BASE_TCLASSE (BDCODCLA, BDGRUPOCLA) values (50, 5);
insert into VRH_BASE_TCLASSE (BDCODCLA, BDGRUPOCLA) values (80, 8);
insert into VRH_BASE_TCLASSE (BDCODCLA, BDGRUPOCLA) values (10, 1);
insert into VW_VRH_EMP_TCOLCON_VINC (BDCODEMP, BDCODCOL, BDCODCLA) values (30, 1, 50);
insert into VW_VRH_EMP_TCOLCON_VINC (BDCODEMP, BDCODCOL, BDCODCLA) values (30, 2, 80);
insert into VW_VRH_EMP_TCOLCON_VINC (BDCODEMP, BDCODCOL, BDCODCLA) values (30, 3, 10);
insert into VW_VRH_EMP_TCOLCON_VINC (BDCODEMP, BDCODCOL, BDCODCLA) values (30, 4, 10);
insert into VW_VRHF_EMP_TCOLCON_FGTSGPS (BDCODEMP, BDCODCOL, BDCATEGORIACOL, BDCATEGORIAESOCIAL) values (30, 3, 4, 111);
insert into VW_VRHF_EMP_TCOLCON_FGTSGPS (BDCODEMP, BDCODCOL, BDCATEGORIACOL, BDCATEGORIAESOCIAL) values (30, 4, 4, 101);
insert into VW_VRHF_EMP_TCOLCON_FGTSGPS (BDCODEMP, BDCODCOL, BDCATEGORIACOL, BDCATEGORIAESOCIAL) values (30, 5, 1, 111);
commit;
)");
  // Normal employees keep 4 and 5, who have only one of category 4 and eSocial 111, and 6, who has
  // neither class nor category. They leave out the intern, group 8, the pair and the owner. The
  // intern list holds employee 1 alone.
  EXPECT_THAT(linhas(volume(kMetodos[3], "30", 0, 0), {"BDCODEMP", "BDCODCOL"}),
              ElementsAre("30|4", "30|5", "30|6"));
  EXPECT_THAT(linhas(volume(kMetodos[4], "30", 0, 0), {"BDCODEMP", "BDCODCOL"}), ElementsAre("30|1"));
}

// Published with any JSON value in place of the connection, which it
// ignores: it answers "" whatever it is given.
TEST_F(VolumesFolhaTest, TheConnectionTakingCountIsListedAndAnswersEmptyWhateverItIsGiven) {
  // DSAdmin lists the class's methods as JSON. Every method in kMetodos and GetSqlCalcQtdSerFix
  // must be listed, and no name containing "LTrim" may be exposed.
  const std::string lista = chamada("DSAdmin", "ListMethods", {s("TFinanceiroMetodos")}).back().toJson();
  for (const Metodo& m : kMetodos)
    EXPECT_THAT(lista, HasSubstr("\"TFinanceiroMetodos." + std::string(m.nome) + "\"")) << m.nome;
  EXPECT_THAT(lista, HasSubstr("\"TFinanceiroMetodos.GetSqlCalcQtdSerFix\""));
  EXPECT_THAT(lista, Not(HasSubstr("LTrim")));
  // A null, an object, a number and a string all go in the connection slot, and each call answers
  // the JSON string "".
  for (const zyn::JsonValue& conexao : {zyn::JsonValue(), zyn::JsonValue::object(), n(7), s("conexão")}) {
    SCOPED_TRACE(conexao.toJson());
    EXPECT_EQ(chamada("TFinanceiroMetodos", "GetSqlCalcQtdSerFix", {s("12,15"), s("1"), conexao, n(3)})
                  .back()
                  .toJson(),
              "\"\"");
  }
  // Called directly, the function also returns "", both with a real connection and with nullptr
  // and empty arguments.
  remote_methods::TFinanceiroMetodos metodos(globais);
  auto conexao = inst.conexao();
  EXPECT_EQ(GetSqlCalcQtdSerFix(metodos, "12,15", "1", conexao.get(), 3), "");
  EXPECT_EQ(GetSqlCalcQtdSerFix(metodos, "", "", nullptr, 0), "");
}

}  // namespace
}  // namespace zyn::accounting_finance::test
