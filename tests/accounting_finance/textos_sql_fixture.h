#pragma once
// The texts the budget and payroll-volume methods hand out, fetched over the
// protocol and run as the clients run them: through TSQLQueryZYN on a WIN1252
// connection of the test's own, on a database that also holds what the
// texts name beyond db/ (esquema_orcamentos_volumes.sql).

#include <gmock/gmock.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "accounting_finance_fixture.h"
#include "common/text/br_format.h"
#include "database/sql_query.h"
#include "support/linhas_consulta.h"

namespace zyn::accounting_finance::test {

inline zyn::JsonValue data(int ano, int mes, int dia, int hora = 0, int minuto = 0) {
  return s(br::formatIso(makeDateTime(ano, mes, dia, hora, minuto)));
}

class TextosSqlFixture : public AccountingFinanceFixture {
 protected:
  void SetUp() override {
    AccountingFinanceFixture::SetUp();
    inst.db().isql(remote_methods::test::lerArquivo(ZYN_ESQUEMA_TEXTOS));
    conexao_ = inst.conexao();
  }

  std::string texto(std::string_view classe, std::string_view metodo, std::vector<zyn::JsonValue> args) {
    return chamada(classe, metodo, std::move(args)).back().text();
  }

  // Prepares the text on the connection; the engine's error when it fails.
  std::string prepara(const std::string& sql) { return zyn::test::erroAoPreparar(conexao_.get(), sql); }

  // The rows of the text, each as its columns' values joined by "|" (null:
  // "null"), sorted.
  std::vector<std::string> linhas(const std::string& sql, std::initializer_list<std::string_view> colunas) {
    return zyn::test::linhasColunas(conexao_.get(), sql, colunas);
  }

  // Sets a context variable of the running connection, as a client sets its
  // working reference.
  void contexto(std::string_view nome, std::string_view valor) {
    TSQLQueryZYN q(conexao_.get());
    q.setSQL("select rdb$set_context('USER_SESSION', '" + std::string(nome) + "', '" + std::string(valor) +
             "') from rdb$database");
    q.openOrRaise();
  }

  std::unique_ptr<TSQLConnectionZYN> conexao_;
};

}  // namespace zyn::accounting_finance::test
