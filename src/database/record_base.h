#pragma once
// The record-mapping base of the import services, and the dataset row it
// reads from and writes into.
//
// A record class lists its columns in a static table (name and field class,
// in declaration order) and points to its parent's table; the base walks that
// chain instead of reflecting on members. Every operation visits the columns
// in one order: the class's own, then each ancestor's, nearest first. For the
// import records that is their own columns, then BDSESSAO, then BDEDITCHAVE.
//
// The record owns its field objects for its whole life; Inicializar resets
// them in place, so references taken from a record never dangle.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "common/text/money.h"
#include "database/record_fields.h"

namespace zyn {

class TSQLQueryZYN;

// A record cannot be filled from a JSON object or a dataset that lacks one of
// its columns.
ZYN_DECLARE_EXCEPTION(EClienteServidorException, Exception);

// The data types of dataset fields, as the database layer reports columns:
// INTEGER is ftInteger, SMALLINT ftSmallint, BIGINT ftLargeint, NUMERIC and
// DECIMAL ftFMTBcd, FLOAT and DOUBLE PRECISION ftFloat, VARCHAR ftString, CHAR
// ftFixedChar, DATE ftDate, TIME ftTime, TIMESTAMP ftTimeStamp, BOOLEAN
// ftBoolean, text blobs ftMemo, binary blobs ftBlob, OCTETS ftBytes.
// ftCurrency and ftDateTime are for rows built in memory.
enum class TFieldType {
  ftUnknown,
  ftString,
  ftFixedChar,
  ftMemo,
  ftSmallint,
  ftInteger,
  ftLargeint,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftFMTBcd,
  ftDate,
  ftTime,
  ftDateTime,
  ftTimeStamp,
  ftBlob,
  ftBytes,
};

// One field of a dataset row: a name, a data type and a value or null. The
// readers and writers convert between kinds as a dataset field does; a text
// that is not a number read as one raises EConvertError, a kind without a
// conversion (a date read as Boolean) raises EDatabaseError. A null field
// reads as the zero of the kind asked.
class TDataSetField {
 public:
  TDataSetField(std::string name, TFieldType type) : name_(std::move(name)), type_(type) {}

  const std::string& FieldName() const { return name_; }
  TFieldType DataType() const { return type_; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }

  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  Money AsCurrency() const;
  // The value as the machine's regional text: "2,5", "05/03/2024 14:30:00",
  // "True"; NUMERIC keeps its exact digits ("12,34").
  std::string AsString() const;
  LocalDateTime AsDateTime() const;

  void Clear();  // null
  void SetAsBoolean(bool value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsCurrency(Money value);
  void SetAsString(std::string value);
  // A DATE field keeps the date, a TIME field the time of day.
  void SetAsDateTime(LocalDateTime value);

 private:
  friend class TDataSetRow;  // fills NUMERIC fields with the engine's exact text

  // Text kinds and NUMERIC (its exact decimal text with ".") hold a string,
  // integers int64_t, floats double, dates and times a LocalDateTime.
  using Value = std::variant<std::monostate, bool, int64_t, double, Money, std::string, LocalDateTime>;

  [[noreturn]] void accessError(std::string_view kind) const;
  void setDecimalText(std::string_view text);

  std::string name_;
  TFieldType type_;
  Value value_;
};

// The fields of one dataset row, in field order; the writable row that
// setFields fills. Names are looked up without regard to letter case.
class TDataSetRow {
 public:
  TDataSetRow() = default;

  // Appends a null field. References to fields stay valid as others are added.
  TDataSetField& Add(std::string name, TFieldType type);

  size_t Count() const { return fields_.size(); }
  TDataSetField& Fields(size_t index) { return fields_.at(index); }
  const TDataSetField& Fields(size_t index) const { return fields_.at(index); }
  TDataSetField* FindField(std::string_view name);
  const TDataSetField* FindField(std::string_view name) const;
  // EDatabaseError "Field 'X' not found" when absent.
  TDataSetField& FieldByName(std::string_view name);
  const TDataSetField& FieldByName(std::string_view name) const;

  // The current row of an open query, each column with the type above; all
  // null at the end of the rows.
  static TDataSetRow fromQuery(const TSQLQueryZYN& query);

 private:
  std::deque<TDataSetField> fields_;
};

// One column of a record class.
struct TColunaMapeada {
  std::string_view nome;  // column name, JSON key and dataset field name
  TClasseCampo classe;
};

class TBaseClienteServidor;

// The static description of a record class: its own columns in declaration
// order, its parent's description and its parameterless constructor.
struct TDescricaoRegistro {
  std::string_view nomeClasse;
  std::span<const TColunaMapeada> colunas;
  const TDescricaoRegistro* ancestral;
  std::unique_ptr<TBaseClienteServidor> (*criar)();
};

// Compile-time position of a column in a class's own table; a name the table
// lacks does not compile.
consteval size_t indiceColuna(std::span<const TColunaMapeada> colunas, std::string_view nome) {
  for (size_t i = 0; i < colunas.size(); ++i)
    if (colunas[i].nome == nome) return i;
  throw "coluna não declarada";
}

// A column name with its current SQL literal.
struct TItemCampoValor {
  std::string Campo;
  std::string Valor;
};

class TBaseClienteServidor {
 public:
  static constexpr TColunaMapeada kColunas[] = {
      {"BDSESSAO", TClasseCampo::Integer},     // the import session of the row
      {"BDEDITCHAVE", TClasseCampo::Integer},  // the row's edit key in the staging tables
  };
  static const TDescricaoRegistro kDescricao;

  virtual ~TBaseClienteServidor() = default;
  TBaseClienteServidor(const TBaseClienteServidor&) = delete;
  TBaseClienteServidor& operator=(const TBaseClienteServidor&) = delete;

  const TDescricaoRegistro& descricao() const { return *descricao_; }

  TCampoInteger& BDSESSAO() { return campo<TCampoInteger>(kDescricao, 0); }
  const TCampoInteger& BDSESSAO() const { return campo<TCampoInteger>(kDescricao, 0); }
  TCampoInteger& BDEDITCHAVE() { return campo<TCampoInteger>(kDescricao, 1); }
  const TCampoInteger& BDEDITCHAVE() const { return campo<TCampoInteger>(kDescricao, 1); }

  // Every column null with its default again.
  void Inicializar();
  // A new record of the same class with the same values and null flags.
  std::unique_ptr<TBaseClienteServidor> Clonar() const;

  // Fills every column from the member of exactly its name. A JSON object
  // lacking one of the class's own columns (letter case aside) raises
  // EClienteServidorException and changes nothing; one lacking a base column,
  // or naming a column only in another letter case, stops there with
  // EAssertionFailed "Objeto não instanciado!", the columns before it filled.
  // Anything but an object raises EAssertionFailed "Objeto não instanciado!".
  // Members that name no column are ignored.
  void Parse(const JsonValue& prJSONObject);
  // Fills the columns from the fields of the same name (letter case aside);
  // a missing BDSESSAO or BDEDITCHAVE field leaves that column as it was.
  void Parse(const TDataSetRow& prFields);
  // Writes every column into the field of its name, where the row has one.
  // Both need all of the class's own columns, as Parse does.
  void setFields(TDataSetRow& prFields) const;

  // One member per column, in visit order, keys as declared.
  JsonValue ToJSON() const;
  // ToJSON as compact text.
  std::string ToString() const;

  // The names, the SQL literals, or "NAME = literal" of the columns in visit
  // order, joined by the separator, without the columns named in prIgnorar
  // (letter case aside). Lists made with the same arguments pair up, for
  // "insert into %s(%s) values(%s);".
  std::string GetSqlCampos(const std::vector<std::string>& prIgnorar, std::string_view prSeparador) const;
  std::string GetSqlValores(const std::vector<std::string>& prIgnorar, std::string_view prSeparador) const;
  std::string GetSqlCampoValor(const std::vector<std::string>& prIgnorar, std::string_view prSeparador) const;

  // The column names in visit order, upper-cased, without BDSESSAO and
  // BDEDITCHAVE: those a JSON object or dataset must have.
  std::vector<std::string> GetPropertiesName() const;

  // The field objects in visit order, for code that walks any record.
  size_t ColumnCount() const { return campos_.size(); }
  const TColunaMapeada& Coluna(size_t index) const { return *colunas_.at(index); }
  TCampoBase& Campo(size_t index) { return *campos_.at(index); }
  const TCampoBase& Campo(size_t index) const { return *campos_.at(index); }

 protected:
  // `descricao` is the most derived class's description.
  explicit TBaseClienteServidor(const TDescricaoRegistro& descricao);

  // The field of column `indice` of the table of `dono` (this class or an
  // ancestor).
  template <class CampoT>
  CampoT& campo(const TDescricaoRegistro& dono, size_t indice) {
    return static_cast<CampoT&>(campoDe(dono, indice, CampoT::kClasse));
  }
  template <class CampoT>
  const CampoT& campo(const TDescricaoRegistro& dono, size_t indice) const {
    return static_cast<const CampoT&>(campoDe(dono, indice, CampoT::kClasse));
  }

 private:
  TCampoBase& campoDe(const TDescricaoRegistro& dono, size_t indice, TClasseCampo classe) const;
  void Validar(const std::vector<std::string>& prNomes, std::string_view prOrigem) const;
  void Validar(const TDataSetRow& prFields) const;
  std::vector<TItemCampoValor> GetItensCampoValor() const;
  template <class Funcao>
  std::string FoldItensCampoValor(const std::vector<std::string>& prIgnorar, std::string_view prSeparador,
                                  Funcao prFuncao) const;

  const TDescricaoRegistro* descricao_;
  std::vector<const TColunaMapeada*> colunas_;       // visit order
  std::vector<std::unique_ptr<TCampoBase>> campos_;  // same order
};

// Clonar with the record's own class.
template <class Registro>
std::unique_ptr<Registro> clonar(const Registro& registro) {
  return std::unique_ptr<Registro>(static_cast<Registro*>(registro.Clonar().release()));
}

}  // namespace zyn
