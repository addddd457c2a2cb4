#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_database.h"

int main(int argc, char** argv) {
  // Child programs and the client library find the project's engine root and
  // every test reads local time in the server's default zone.
  ::setenv("FIREBIRD", zyn::test::engineRoot().c_str(), 0);
  ::setenv("TZ", "America/Sao_Paulo", 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
