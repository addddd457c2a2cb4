#pragma once
// Typed field objects of the record-mapping layer: one object per column of a
// record that the import services move between client JSON, dataset rows and
// SQL text, and TFormatar, which writes values as SQL literals.
//
// A field knows its column name, its value and whether it is null. Becoming
// null puts the default (the type's zero) back into the value, so a null
// column that is read anyway gives 0, '' or 30/12/1899 rather than stale data.
//
// The three forms do not carry the same information: a date-time keeps its
// time of day in JSON and in dataset rows, but its SQL literal is the date
// alone, because the staging columns it is written to are DATE.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "common/text/money.h"

namespace zyn {

class TDataSetField;  // database/record_base.h

// A value of the wrong kind where a field expects another (a JSON string for
// an Integer column, a field object of another class).
ZYN_DECLARE_EXCEPTION(EInvalidCast, Exception);

enum class TCondicao { tcIgual = 0, tcDiferente = 1 };

// The six field classes a record may declare as columns.
enum class TClasseCampo { Boolean, Integer, Extended, Currency, String, DateTime };

// SQL literals as the import services write them into command texts. The
// numbers use the pattern "0.00####": "." as decimal separator, no thousands
// separator, at least two and at most six decimals.
class TFormatar {
 public:
  TFormatar() = delete;

  static std::string SQL(bool value);     // 'True' or 'False', quoted
  static std::string SQL(int32_t value);  // -15
  // 2.50, 0.333333, 1234567.891; half away from zero at the sixth decimal.
  // EConvertError for NaN and infinity, which have no literal.
  static std::string SQL(double value);
  static std::string SQL(Money value);             // 7.00, 12.3456
  static std::string SQL(std::string_view value);  // 'O''Neil'; '' when empty
  static std::string SQL(const char* value) { return SQL(std::string_view(value)); }
  static std::string SQL(LocalDateTime value);  // '2024-03-05': the date alone
};

// What the record base needs of any field object, whatever its value type.
class TCampoBase {
 public:
  virtual ~TCampoBase() = default;
  TCampoBase(const TCampoBase&) = delete;
  TCampoBase& operator=(const TCampoBase&) = delete;

  virtual TClasseCampo classe() const = 0;
  bool Null() const { return FNull_; }
  // True: null, and the value goes back to the default. False: keeps the value.
  virtual void SetNull(bool value) = 0;
  // Null with the default value, as a new field.
  virtual void Inicializar() = 0;

  // "null" when null, else TFormatar::SQL of the value.
  virtual std::string GetSqlValor() const = 0;
  // The JSON null when null, else the value (see the concrete classes).
  virtual JsonValue GetJSONValue() const = 0;
  // Reads the dataset field; its conversion errors pass unchanged.
  virtual void ParseField(const TDataSetField& prField) = 0;
  // Null for the JSON null; otherwise the flag is cleared first, so a value of
  // the wrong kind raises with the field non-null and its old value.
  virtual void ParseJSONValue(const JsonValue& prJSONValue) = 0;
  virtual void SetField(TDataSetField& prField) const = 0;
  // Copies value and null flag from a field of the same class (EInvalidCast
  // for another class). The column name stays.
  virtual void CloneFrom(const TCampoBase& prSource) = 0;

  // "(NAME = value)", "(NAME <> value)", "(NAME is null)", "(NAME is not null)".
  std::string GetCondicaoSql(TCondicao prCondicao) const;

 protected:
  explicit TCampoBase(std::string prNomeCampo) : FNomeCampo_(std::move(prNomeCampo)) {}

  bool FNull_ = true;

 private:
  std::string FNomeCampo_;  // the column name; set once
};

// The field classes differ only in their value type; what each type does in
// JSON, in dataset rows and as its zero is in record_fields.cpp, where the six
// classes below are the only ones made.
template <class T>
constexpr TClasseCampo classeDoValor() {
  if constexpr (std::is_same_v<T, bool>)
    return TClasseCampo::Boolean;
  else if constexpr (std::is_same_v<T, int32_t>)
    return TClasseCampo::Integer;
  else if constexpr (std::is_same_v<T, double>)
    return TClasseCampo::Extended;
  else if constexpr (std::is_same_v<T, Money>)
    return TClasseCampo::Currency;
  else if constexpr (std::is_same_v<T, std::string>)
    return TClasseCampo::String;
  else {
    static_assert(std::is_same_v<T, LocalDateTime>, "no field class for this value type");
    return TClasseCampo::DateTime;
  }
}

template <class T>
class TCampo final : public TCampoBase {
 public:
  static constexpr TClasseCampo kClasse = classeDoValor<T>();

  explicit TCampo(std::string prNomeCampo);

  const T& Valor() const { return FValor_; }
  void SetValor(T value) {
    FValor_ = std::move(value);
    FNull_ = false;
  }
  void SetNull(bool value) override {
    FNull_ = value;
    if (value) FValor_ = FValorInicial_;
  }
  void Inicializar() override { SetNull(true); }
  // Value then null flag: a null source leaves this field null with its own
  // default.
  void Clone(const TCampo<T>& prSource) {
    SetValor(prSource.FValor_);
    SetNull(prSource.FNull_);
  }

  TClasseCampo classe() const override { return kClasse; }
  std::string GetSqlValor() const override;
  JsonValue GetJSONValue() const override;
  void ParseField(const TDataSetField& prField) override;
  void ParseJSONValue(const JsonValue& prJSONValue) override;
  void SetField(TDataSetField& prField) const override;
  void CloneFrom(const TCampoBase& prSource) override;

 private:
  T FValor_;
  T FValorInicial_;  // the type's zero
};

// JSON: true only for the literal true; anything else not null is false.
using TCampoBoolean = TCampo<bool>;
// JSON: a number whose text is an integer literal within 32 bits; "5.0" and
// "1e3" raise EConvertError.
using TCampoInteger = TCampo<int32_t>;
// JSON: a number, written with up to 15 significant digits.
using TCampoExtended = TCampo<double>;
// JSON: the amount as a number (up to 15 significant digits); read back it is
// rounded to four decimals, halves to even.
using TCampoCurrency = TCampo<Money>;
// JSON: a string.
using TCampoString = TCampo<std::string>;
// JSON: the day count from 30/12/1899 with the time as the fraction
// (45356.5 is 05/03/2024 12:00), up to 15 significant digits. Counts outside
// the years 1 to 9999 raise EConvertError.
using TCampoDateTime = TCampo<LocalDateTime>;

extern template class TCampo<bool>;
extern template class TCampo<int32_t>;
extern template class TCampo<double>;
extern template class TCampo<Money>;
extern template class TCampo<std::string>;
extern template class TCampo<LocalDateTime>;

}  // namespace zyn
