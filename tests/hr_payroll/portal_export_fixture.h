#pragma once
// A database made from db/ plus what the portal records' export queries
// name beyond it (portal_export_schema.sql), to prepare and run them on.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql_connection.h"
#include "remote_methods/metodos_fixture.h"
#include "support/linhas_consulta.h"
#include "support/test_database.h"

namespace zyn::hr_payroll::portal_records::test {

class JsonExportQueriesTest : public ::testing::Test {
 protected:
  JsonExportQueriesTest() {
    db_.isql(remote_methods::test::lerArquivo(ZYN_ESQUEMA_EXPORTACAO_PORTAL));
    conexao_.Params().database = db_.connectionString();
    // SYSDBA owns the tables; the OS user, the engine's default, may not read them.
    conexao_.Params().userName = "SYSDBA";
    conexao_.Open();
  }

  void executar(std::initializer_list<std::string_view> comandos) {
    for (std::string_view sql : comandos) conexao_.ExecuteDirect(std::string(sql));
  }

  std::string prepara(const std::string& sql) { return zyn::test::erroAoPreparar(&conexao_, sql); }
  // Each row as the columns joined by "|" (null: "null"), sorted.
  std::vector<std::string> linhas(const std::string& sql, std::initializer_list<std::string_view> colunas) {
    return zyn::test::linhasColunas(&conexao_, sql, colunas);
  }

  zyn::test::TestDatabase db_;
  TSQLConnectionZYN conexao_;
};

using Linhas = std::vector<std::string>;
using Colunas = std::initializer_list<std::string_view>;

}  // namespace zyn::hr_payroll::portal_records::test
