#pragma once
// The HR jobs that hand their work to console workers, on the jobs' test
// installation with the stub program as the worker in mailbox mode: what
// each worker got (its command word, process code, parameters and
// description row).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/ambiente_fixture.h"
#include "support/linhas_consulta.h"
#include "support/test_stub.h"

namespace zyn::hr_payroll::test {

// One worker as the stub saw it.
struct Trabalho {
  std::string comando;  // the command word, "CmD..." (empty when none)
  std::string codigo;
  std::string json;
};

class WorkersRhFixture {
 protected:
  WorkersRhFixture() {
    inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    instalaWorker();
  }

  void instalaWorker() {
    zyn::test::installTestStub(inst.base.path(), "ZORIRIZEVUDEREZAZER.EXE",
                               {{"mailbox", inst.db.connectionString()}, {"description", "1"}});
  }
  std::vector<std::string> linhas(const std::string& sql) {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    return zyn::test::linhasConsulta(c.get(), sql, "-");
  }
  // The stub records "<argv>|<code>|<parameters>".
  std::vector<Trabalho> trabalhos() {
    std::vector<Trabalho> r;
    for (const std::string& linha :
         linhas("select ARGS from TEST_CALLS where NAME = 'mailbox' order by ID")) {
      const size_t a = linha.find('|'), b = linha.find('|', a + 1);
      const std::string argv = linha.substr(0, a);
      const size_t comando = argv.find(" CmD");
      r.push_back({comando == std::string::npos ? "" : argv.substr(comando + 1),
                   linha.substr(a + 1, b - a - 1), linha.substr(b + 1)});
    }
    return r;
  }
  std::vector<std::string> descricoes() {
    return linhas("select ARGS from TEST_CALLS where NAME = 'description' order by ID");
  }

  jobs::test::RelogioTeste relogio{makeDateTime(2024, 5, 16, 10, 0, 0)};
  jobs::test::InstalacaoTarefas inst{&relogio};
};

}  // namespace zyn::hr_payroll::test
