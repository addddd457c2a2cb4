#pragma once
// The generic conversions the import methods use on top of the record
// mapping (database/record_base.h): a record of class T from a JSON object or
// a dataset row, arrays of them from a JSON array or a whole dataset, and a
// dataset as a JSON array of record objects. T derives from
// TBaseClienteServidor and has a constructor without arguments.
//
// Every failure passes to the caller; what was built before it is freed
// with the owners that held it, so a failed conversion leaves nothing.

#include <memory>
#include <type_traits>
#include <vector>

#include "common/text/json_helper.h"
#include "database/record_base.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn::tax_books {

template <class T>
using Registros = std::vector<std::unique_ptr<T>>;

// THelperForJSONObject.ParseTo: every column of T must have a member of its
// name (TBaseClienteServidor::Parse); none is "Objeto não instanciado!".
template <class T>
std::unique_ptr<T> ParseTo(const JsonValue* prObjeto) {
  static_assert(std::is_base_of_v<TBaseClienteServidor, T>);
  auto registro = std::make_unique<T>();
  if (prObjeto == nullptr || prObjeto->isNull()) throw EAssertionFailed("Objeto não instanciado!");
  registro->Parse(*prObjeto);
  return registro;
}

// THelperForFields.ParseTo: columns without a field of their name are left
// as the constructor set them.
template <class T>
std::unique_ptr<T> ParseTo(const TDataSetRow& prCampos) {
  static_assert(std::is_base_of_v<TBaseClienteServidor, T>);
  auto registro = std::make_unique<T>();
  registro->Parse(prCampos);
  return registro;
}

// THelperForJSONArray.ParseTo: one record per element, in order; an element
// that is not an object fails with the default assertion text.
template <class T>
Registros<T> ParseToArray(const JsonValue& prArray) {
  if (!prArray.isArray()) throw EAssertionFailed("Objeto não instanciado!");
  Registros<T> registros;
  for (const JsonValue& elemento : prArray.elements()) {
    if (elemento.isNull()) throw EAssertionFailed("Objeto não instanciado!");
    if (!elemento.isObject()) throw EAssertionFailed("Assertion failure");
    registros.push_back(ParseTo<T>(&elemento));
  }
  return registros;
}

// THelperForDataSet.ParseTo: one record per row from the first; the query
// is left after its last row. A closed query raises with the engine's text
// of the open that failed.
template <class T>
Registros<T> ParseToArray(TSQLQueryZYN& prDataSet) {
  prDataSet.raiseIfClosed();
  Registros<T> registros;
  prDataSet.First();
  while (!prDataSet.Eof()) {
    registros.push_back(ParseTo<T>(TDataSetRow::fromQuery(prDataSet)));
    prDataSet.Next();
  }
  return registros;
}

// THelperForDataSet.ToJsonWith: the rows as record objects (ToJSON), one per
// row in order.
template <class T>
JsonValue ToJsonWith(TSQLQueryZYN& prDataSet) {
  JsonValue array = JsonValue::array();
  for (const auto& registro : ParseToArray<T>(prDataSet)) array.append(registro->ToJSON());
  return array;
}

}  // namespace zyn::tax_books
