#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "support/test_database.h"

int main(int argc, char** argv) {
  // Child programs and the client library find the project's engine root and
  // every test reads local time in the server's default zone.
  ::setenv("FIREBIRD", zyn::test::engineRoot().c_str(), 0);
  ::setenv("TZ", "America/Sao_Paulo", 0);
  // A child that exits before reading all its input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
