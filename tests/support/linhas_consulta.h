#pragma once
// The rows of a select as text, for tests that compare what a statement left
// in the database.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql_query.h"

namespace zyn::test {

// Each row as its columns joined by "|", a null as `nulo`; a blob that has
// no text form is read as its bytes.
inline std::vector<std::string> linhasConsulta(TSQLConnectionZYN* conexao, const std::string& sql,
                                               std::string_view nulo) {
  TSQLQueryZYN q(conexao);
  q.setSQL(sql);
  q.openOrRaise();
  const auto texto = [&](const TField& campo) {
    if (campo.IsNull()) return std::string(nulo);
    try {
      return campo.asString().value_or("");
    } catch (const std::exception&) {
      return campo.asBlob().value_or("");
    }
  };
  std::vector<std::string> linhas;
  for (; !q.Eof(); q.Next()) {
    std::string linha;
    for (size_t i = 0; i < q.FieldCount(); ++i) linha += (i ? "|" : "") + texto(q.Fields(i));
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

// The named columns of each row joined by "|", a null as "null", the rows
// sorted: for texts whose row order is not theirs to fix.
inline std::vector<std::string> linhasColunas(TSQLConnectionZYN* conexao, const std::string& sql,
                                              std::initializer_list<std::string_view> colunas) {
  TSQLQueryZYN q(conexao);
  q.setSQL(sql);
  q.openOrRaise();
  std::vector<std::string> linhas;
  for (; !q.Eof(); q.Next()) {
    std::string linha;
    for (std::string_view c : colunas)
      linha += (linha.empty() ? "" : "|") + q.FieldByName(c).asString().value_or("null");
    linhas.push_back(std::move(linha));
  }
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

// The engine's error when the text does not prepare on the connection, else "".
inline std::string erroAoPreparar(TSQLConnectionZYN* conexao, const std::string& sql) {
  TSQLQueryZYN q(conexao);
  q.setSQL(sql);
  try {
    q.Prepare();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace zyn::test
