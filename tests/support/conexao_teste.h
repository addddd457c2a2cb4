#pragma once
// An in-process connection to a test database, as its administrator: a
// client of its own beside the program under test.

#include <memory>

#include "database/sql_connection.h"
#include "support/test_database.h"

namespace zyn::test {

inline std::unique_ptr<TSQLConnectionZYN> conexaoDe(const TestDatabase& db) {
  auto c = std::make_unique<TSQLConnectionZYN>();
  c->Params().database = db.connectionString();
  c->Params().userName = "SYSDBA";
  c->Open();
  return c;
}

}  // namespace zyn::test
