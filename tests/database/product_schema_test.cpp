// The product's schema, db/ alone, is what the starter installation gets:
// none of the tests' scaffolding and no stand-in of a customer's procedure.
// Those come from tests/support/schema, which only test databases get.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "support/test_database.h"

namespace zyn {
namespace {

using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using DatabaseSchema = zyn::test::TestDatabase::Schema;

// Every object named for the tests, and every body that names one (a
// stand-in recording into TEST_CALLS), as "kind NAME".
constexpr const char* kTestScaffoldingSql = R"(
select 'table ' || trim(rdb$relation_name) from rdb$relations where rdb$relation_name like '%TEST\_%' escape '\'
union all
select 'procedure ' || trim(rdb$procedure_name) from rdb$procedures where rdb$procedure_name like '%TEST\_%' escape '\'
union all
select 'exception ' || trim(rdb$exception_name) from rdb$exceptions where rdb$exception_name like '%TEST\_%' escape '\'
union all
select 'generator ' || trim(rdb$generator_name) from rdb$generators where rdb$generator_name like '%TEST\_%' escape '\'
union all
select 'function ' || trim(rdb$function_name) from rdb$functions where rdb$function_name like '%TEST\_%' escape '\'
union all
select 'trigger ' || trim(rdb$trigger_name) from rdb$triggers where rdb$trigger_name like '%TEST\_%' escape '\'
union all
select 'body of ' || trim(rdb$procedure_name) from rdb$procedures where rdb$procedure_source like '%TEST\_%' escape '\'
union all
select 'body of ' || trim(rdb$trigger_name) from rdb$triggers where rdb$trigger_source like '%TEST\_%' escape '\'
union all
select 'body of ' || trim(rdb$relation_name) from rdb$relations where rdb$view_source like '%TEST\_%' escape '\'
union all
select 'body of ' || trim(rdb$function_name) from rdb$functions where rdb$function_source like '%TEST\_%' escape '\'
)";

constexpr const char* kOwnProceduresSql =
    "select trim(rdb$procedure_name) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0";

std::vector<std::string> productSchemaAnswers(DatabaseSchema schema, const char* sql) {
  const zyn::test::TestDatabase db(schema);
  TSQLConnectionZYN connection;
  connection.Params().database = db.connectionString();
  connection.Params().userName = "SYSDBA";
  connection.Open();
  TSQLQueryZYN q(&connection);
  q.setSQL(sql);
  q.openOrRaise();
  std::vector<std::string> values;
  for (; !q.Eof(); q.Next()) values.push_back(q.Fields(0).asString().value_or("<null>"));
  q.Close();
  return values;
}

TEST(ProductSchema, TestScaffoldingIsInTestDatabasesOnly) {
  EXPECT_THAT(productSchemaAnswers(DatabaseSchema::productOnly, kTestScaffoldingSql), IsEmpty());
  // The same question finds the scaffolding where the tests' schema is added.
  EXPECT_THAT(productSchemaAnswers(DatabaseSchema::withTestStandIns, kTestScaffoldingSql),
              IsSupersetOf({"table TEST_CALLS", "procedure TEST_STAND_IN", "exception E_TEST_STAND_IN",
                            "body of SP_SETA_USUARIO", "body of SP_INSERIR_LOG"}));
}

// Every procedure the server calls belongs to the customer's schema: the
// starter installation has none, so a method that needs one fails with the
// engine's error rather than answer a stand-in's echo.
TEST(ProductSchema, HoldsNoStandInOfACustomerProcedure) {
  EXPECT_THAT(productSchemaAnswers(DatabaseSchema::productOnly, kOwnProceduresSql), IsEmpty());
  EXPECT_THAT(productSchemaAnswers(DatabaseSchema::withTestStandIns, kOwnProceduresSql),
              IsSupersetOf(
                  {"SP_SETA_USUARIO", "MAXZYN", "SP_VRHF_GETCALCULONORMAL", "CLEARALLGLOBALTEMPORARYTABLE"}));
}

}  // namespace
}  // namespace zyn
