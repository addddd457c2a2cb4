// TMetodosJSON and TMetodosCalculo over the protocol: query results as JSON,
// statements run and committed on their own, failures as error replies.

#include "hr_payroll/methods/metodos_json.h"

#include <gtest/gtest.h>

#include "common/text/datetime.h"
#include "hr_payroll/hr_payroll.h"
#include "remote_methods/metodos_fixture.h"
#include "support/json_args.h"

namespace zyn::hr_payroll::test {
namespace {

using rpc::test::json;

using zyn::test::n;
using zyn::test::s;

class MetodosJsonRpcTest : public remote_methods::test::MetodosRpcFixture {
 protected:
  MetodosJsonRpcTest()
      : MetodosRpcFixture([](rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais) {
          registerHrPayroll(registry, globais);
        }) {}

  // Answers the reply's last value as JSON text, so the tests compare whole strings.
  std::string chamar(std::string_view classe, std::string_view metodo,
                     std::vector<zyn::JsonValue> args = {}) {
    if (!client_) client_ = connect();
    return client_->call(classe, metodo, std::move(args)).back().toJson();
  }
  // Mode 2 answers the rows and mode 1 runs a statement. The tests show modes 3 and 0 answering
  // null.
  std::string resultado(const std::string& sql, int64_t modo = 2) {
    return chamar("TMetodosCalculo", "GetResultSQLToJSONArray", {s(sql), n(modo)});
  }

  std::unique_ptr<rpc::RpcClient> client_;
};

TEST_F(MetodosJsonRpcTest, RowsBecomeObjectsByTheColumnsTypes) {
  // Column names come back upper-cased, and " bdNome" also loses its leading space. A null integer
  // becomes 0 and a null date becomes "". Numeric 2.50 becomes 2.5, a date becomes dd/mm/yyyy, and
  // a boolean becomes the text "True".
  EXPECT_EQ(resultado("select 'a'||ascii_char(13)||ascii_char(10)||'b' x, cast(null as integer) n, "
                      "cast(null as date) d, cast(2.50 as numeric(9,2)) v, date '2024-03-05' dt, true b, "
                      "1 \" bdNome\" from rdb$database"),
            R"([{"X":"a|ì||Ì|b","N":0,"D":"","V":2.5,"DT":"05/03/2024","B":"True","BDNOME":1}])");
  // A timestamp at midnight shows only its date, while any other time adds hh:mm:ss.
  EXPECT_EQ(resultado("select timestamp '2024-03-05 00:00:00' a, timestamp '2024-03-05 14:30:00' b, "
                      "time '08:05:00' t from rdb$database"),
            R"([{"A":"05/03/2024","B":"05/03/2024 14:30:00","T":"08:05:00"}])");
  // Null doubles and numerics become 0, trailing zeros drop (-12.3400 gives -12.34), and a bigint
  // keeps all its digits.
  EXPECT_EQ(resultado("select cast(0.1 as double precision) f, cast(1.0e20 as double precision) g, "
                      "cast(null as double precision) h, cast(-12.3400 as numeric(18,4)) m, "
                      "cast(null as numeric(18,2)) z, cast(123456789012 as bigint) i from rdb$database"),
            R"([{"F":0.1,"G":1e+20,"H":0,"M":-12.34,"Z":0,"I":123456789012}])");
  // Bytes are Windows-1252 text; a text blob is text; an empty text is "".
  EXPECT_EQ(resultado("select cast(x'E7E3' as varchar(2) character set octets) o, "
                      "cast('ação' as blob sub_type text) t, '' e from rdb$database"),
            R"([{"O":"çã","T":"ação","E":""}])");
  // No rows give an empty array.
  EXPECT_EQ(resultado("select 1 x from rdb$database where 1 = 0"), "[]");
  EXPECT_EQ(resultado("select 1 r from rdb$database union all select 7 from rdb$database"),
            R"([{"R":1},{"R":7}])");
}

TEST_F(MetodosJsonRpcTest, AnExecutedStatementIsCommittedAtOnce) {
  // Mode 1 commits at once: a separate isql process finds the row while the RPC session is still
  // open.
  EXPECT_EQ(resultado("insert into TEMPRESAS (BDCODEMP) values (77)", 1), R"([{"Message":"OK"}])");
  // Another program sees it while the session lives.
  EXPECT_NE(
      inst.db().isql("select 'achou:' || BDCODEMP from TEMPRESAS where BDCODEMP = 77;").find("achou:77"),
      std::string::npos);
  EXPECT_EQ(resultado("select BDCODEMP from TEMPRESAS"), R"([{"BDCODEMP":77}])");
  // Even a valid select answers null outside modes 1 and 2.
  EXPECT_EQ(resultado("select 1 from rdb$database", 3), "null");
  EXPECT_EQ(resultado("select 1 from rdb$database", 0), "null");
}

TEST_F(MetodosJsonRpcTest, FailuresAnswerTheEngineTextNotAnEmptyArray) {
  for (int64_t modo : {2, 1}) {
    // In both modes the failure becomes a one-element array whose Error text names the engine's
    // error and the table.
    const std::string resposta = resultado("select * from TABELA_QUE_NAO_EXISTE", modo);
    EXPECT_TRUE(resposta.starts_with(R"([{"Error":")")) << resposta;
    EXPECT_NE(resposta.find("Table unknown"), std::string::npos) << resposta;
    EXPECT_NE(resposta.find("TABELA_QUE_NAO_EXISTE"), std::string::npos) << resposta;
  }
  // A failed insert in mode 1 answers the same way.
  const std::string nula = resultado("insert into TEMPRESAS (BDCODEMP) values (null)", 1);
  EXPECT_TRUE(nula.starts_with(R"([{"Error":")")) << nula;
  // The query is usable again afterwards.
  EXPECT_EQ(resultado("select 5 c from rdb$database"), R"([{"C":5}])");
}

TEST_F(MetodosJsonRpcTest, SeveralSelectsAnswerOneElementPerObjectInOrder) {
  // Five entries give four elements. The bare 5 is skipped, and the entry with lower-case "sql" is
  // answered with an Error because only "SQL" is read.
  const std::string resposta = chamar(
      "TMetodosCalculo", "GetMultiResultSQLToJSONArray",
      {json(R"([{"SQL":"select 1 a from rdb$database"},5,{"SQL":"select * from NAO_EXISTE"},)"
            R"({"sql":"select 2 from rdb$database"},{"SQL":"select 3 b from rdb$database where 1 = 0"}])")});
  const auto valor = zyn::JsonValue::parse(resposta);
  ASSERT_TRUE(valor && valor->isArray()) << resposta;
  ASSERT_EQ(valor->elements().size(), 4u) << resposta;
  EXPECT_EQ(valor->elements()[0].toJson(), R"([{"A":1}])");
  const zyn::JsonValue& falha = valor->elements()[1];
  ASSERT_EQ(falha.elements().size(), 1u);
  EXPECT_NE(falha.elements()[0].find("Error")->text().find("NAO_EXISTE"), std::string::npos) << resposta;
  EXPECT_NE(valor->elements()[2].elements()[0].find("Error"), nullptr) << resposta;  // no member "SQL"
  EXPECT_EQ(valor->elements()[3].toJson(), "[]");
}

TEST_F(MetodosJsonRpcTest, BothClassesPublishTheSqlMethodsAndTheBasesOperations) {
  for (std::string_view classe : {"TMetodosJSON", "TMetodosCalculo"}) {
    const std::string lista = chamar("DSAdmin", "ListMethods", {s(std::string(classe))});
    for (std::string_view metodo :
         {"GetResultSQLToJSONArray", "GetMultiResultSQLToJSONArray", "getPIDServidorZYN",
          "GetCodigoPersonalizacao", "GetCodigoPersonalizacaoInt"})
      EXPECT_NE(lista.find("\"" + std::string(classe) + "." + std::string(metodo) + "\""), std::string::npos)
          << lista;
    // Helper methods are not published by either class.
    for (std::string_view interno : {"IncMes", "DecMes", "GetAnoMes", "GetDataSetToJSONArray"})
      EXPECT_EQ(lista.find(interno), std::string::npos) << lista;
  }
  inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (4321, 'Escritório')");
  // Answers the seeded BDCODIGO as a number.
  EXPECT_EQ(chamar("TMetodosCalculo", "GetCodigoPersonalizacaoInt"), "4321");
  EXPECT_EQ(chamar("TMetodosJSON", "GetResultSQLToJSONArray", {s("select 1 a from rdb$database"), n(2)}),
            R"([{"A":1}])");

  // Built directly on the fixture's globais, outside RPC, to show that getAbrvModulo raises
  // EAbstractError.
  TMetodosCalculo calculo(globais);
  try {
    calculo.getAbrvModulo();
    FAIL() << "the class answered a module abbreviation";
  } catch (const Exception& e) {
    EXPECT_EQ(e.className(), "EAbstractError");
  }
}

TEST(MetodosJsonMesesTest, ReferencesMoveMonthByMonthAcrossYears) {
  struct Caso {
    int32_t (*funcao)(int32_t, int32_t);
    int32_t anoMes, passos, esperado;
  };
  // The year rolls over both ways: 202405 plus 14 steps gives 202507, and minus 13 gives 202304.
  // Negative steps leave IncMes's reference unchanged.
  const Caso casos[] = {
      {TMetodosJSON::IncMes, 202312, 1, 202401}, {TMetodosJSON::IncMes, 202405, 14, 202507},
      {TMetodosJSON::IncMes, 202405, 0, 202405}, {TMetodosJSON::IncMes, 202405, -3, 202405},
      {TMetodosJSON::DecMes, 202401, 1, 202312}, {TMetodosJSON::DecMes, 202405, 13, 202304},
      {TMetodosJSON::DecMes, 202405, 0, 202405},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(caso.funcao(caso.anoMes, caso.passos), caso.esperado) << caso.anoMes << " " << caso.passos;
  EXPECT_EQ(TMetodosJSON::GetAnoMes(makeDateTime(2024, 3, 5)), 202403);
  // Only the year and month count: the day and the time of day are dropped.
  EXPECT_EQ(TMetodosJSON::GetAnoMes(makeDateTime(1999, 12, 31, 23, 59)), 199912);
}

}  // namespace
}  // namespace zyn::hr_payroll::test
