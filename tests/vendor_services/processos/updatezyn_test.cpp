// UpdateZYN_exe_Rodando over the protocol while a copy of the stub program
// named UpdateZYN.exe runs.

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/test_stub.h"
#include "vendor_services/metodos_conteudo_fixture.h"

namespace zyn::vendor_services::test {
namespace {

using UpdateZYN = MetodosConteudo;

TEST_F(UpdateZYN, RunningWhileACopyNamedUpdateZYNExeRuns) {
  const auto rodando = [&] { return chamar("UpdateZYN_exe_Rodando").toJson(); };
  EXPECT_EQ(rodando(), "false");
  const auto programa =
      zyn::test::installTestStub(inst.pasta() / "upd", "UpdateZYN.exe", {{"sleep", "signal"}});
  platform::ProcessRegistry processos(inst.pasta());
  platform::ProcessOptions o;
  o.arguments = {programa.string()};
  const int pid = processos.start(o).pid();
  EXPECT_EQ(rodando(), "true");
  processos.end(pid);
  processos.reap();
}

}  // namespace
}  // namespace zyn::vendor_services::test
