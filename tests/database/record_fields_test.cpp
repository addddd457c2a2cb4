/*
 * Pins how the record field classes turn values into SQL literals, SQL conditions and JSON, and
 * how they read values back from JSON, from other fields and from dataset rows. TFormatar::SQL
 * gives the literal text, and each TCampo class adds a null flag on top of it. A null field writes
 * null and compares with is null, while a field cleared of null writes the default of its class.
 * The parsing tests check which inputs are accepted and which exception each bad input raises.
 * They also check whether the field's value and null flag survive a failure.
 */
#include "database/record_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/record_base.h"
#include "support/json_args.h"

namespace zyn {
namespace {

using zyn::test::json;

TEST(TFormatarTest, LiteralsFollowTheSqlPatterns) {
  struct Case {
    std::string what, actual, expected;
  };
  // tarde carries a time of day, so the date-time case shows that the time is dropped from the SQL
  // literal.
  const LocalDateTime tarde = makeDateTime(2024, 3, 5, 14, 30);
  // Setting an empty string clears the null flag, so vazio writes '' and not null; nulo is never
  // set and stays null.
  TCampoString vazio("BDNOMETER");
  vazio.SetValor("");
  TCampoInteger nulo("BDCODTER");
  // The float rows follow one rule: at least two decimals, at most six, trailing zeros trimmed and
  // no thousands separator. 1/3 stops at 0.333333, 0.1234565 rounds up to 0.123457, and -0.0000001
  // rounds to zero and prints 0.00 without its sign. Money::fromUnits counts ten-thousandths, so
  // 123456 units are 12.3456 and 5000 units are 0.50.
  const std::vector<Case> cases = {
      {"float 2.5", TFormatar::SQL(2.5), "2.50"},
      {"float one third", TFormatar::SQL(1.0 / 3.0), "0.333333"},
      {"float -0.5", TFormatar::SQL(-0.5), "-0.50"},
      {"float without thousands", TFormatar::SQL(1234567.891), "1234567.891"},
      {"float rounds at six", TFormatar::SQL(0.1234565), "0.123457"},
      {"float rounding to zero loses the sign", TFormatar::SQL(-0.0000001), "0.00"},
      {"float whole", TFormatar::SQL(7.0), "7.00"},
      {"currency four decimals", TFormatar::SQL(Money::fromUnits(123456)), "12.3456"},
      {"currency whole", TFormatar::SQL(Money::fromInteger(7)), "7.00"},
      {"currency negative", TFormatar::SQL(-Money::fromUnits(5000)), "-0.50"},
      {"integer", TFormatar::SQL(int32_t{-15}), "-15"},
      {"quote doubled", TFormatar::SQL("O'Neil"), "'O''Neil'"},
      {"empty text is not null", vazio.GetSqlValor(), "''"},
      {"true", TFormatar::SQL(true), "'True'"},
      {"false", TFormatar::SQL(false), "'False'"},
      {"null", nulo.GetSqlValor(), "null"},
      {"date-time keeps the date alone", TFormatar::SQL(tarde), "'2024-03-05'"},
  };
  // Each case's description is streamed into the failure message, so a mismatch names its row.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
  // A NaN has no literal, so formatting it raises EConvertError instead of writing text.
  EXPECT_THROW(TFormatar::SQL(std::nan("")), EConvertError);
}

TEST(TCampoTest, ANewFieldIsNullWithItsDefault) {
  TCampoInteger campo("BDCODTER");
  EXPECT_TRUE(campo.Null());
  EXPECT_EQ(campo.Valor(), 0);
  EXPECT_EQ(campo.GetSqlValor(), "null");
  // A null field turns each condition into is null or is not null, because a comparison with null
  // never matches in SQL.
  EXPECT_EQ(campo.GetCondicaoSql(TCondicao::tcIgual), "(BDCODTER is null)");
  EXPECT_EQ(campo.GetCondicaoSql(TCondicao::tcDiferente), "(BDCODTER is not null)");
  EXPECT_TRUE(campo.GetJSONValue().isNull());

  // Once the field has a value, tcIgual writes the column name, =, and the same literal that
  // GetSqlValor gives.
  campo.SetValor(15);
  EXPECT_EQ(campo.GetCondicaoSql(TCondicao::tcIgual), "(BDCODTER = 15)");
  campo.SetValor(7);
  campo.SetNull(true);
  EXPECT_EQ(campo.Valor(), 0) << "becoming null restores the default";

  TCampoString nome("BDNOMETER");
  nome.SetValor("ACME");
  EXPECT_EQ(nome.GetCondicaoSql(TCondicao::tcDiferente), "(BDNOMETER <> 'ACME')");
}

TEST(TCampoTest, ClearingTheNullFlagShowsTheDefaultOfEachClass) {
  struct Case {
    // The unique_ptr to the base class lets one loop call SetNull and GetSqlValor through the
    // shared interface, with each class supplying its own default.
    std::unique_ptr<TCampoBase> campo;
    std::string literal;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<TCampoInteger>("A"), "0"});
  cases.push_back({std::make_unique<TCampoBoolean>("A"), "'False'"});
  cases.push_back({std::make_unique<TCampoString>("A"), "''"});
  cases.push_back({std::make_unique<TCampoExtended>("A"), "0.00"});
  cases.push_back({std::make_unique<TCampoCurrency>("A"), "0.00"});
  cases.push_back({std::make_unique<TCampoDateTime>("A"), "'1899-12-30'"});
  for (auto& c : cases) {
    c.campo->SetNull(false);
    EXPECT_FALSE(c.campo->Null());
    EXPECT_EQ(c.campo->GetSqlValor(), c.literal);
  }
}

TEST(TCampoTest, JsonValuesWrittenByEachClass) {
  TCampoExtended terco("A");
  terco.SetValor(1.0 / 3.0);
  TCampoExtended decimo("A");
  decimo.SetValor(0.1 + 0.2);  // 0.30000000000000004 with 17 digits
  TCampoCurrency moeda("A");
  moeda.SetValor(Money::fromUnits(125000));
  TCampoDateTime data("A");
  data.SetValor(makeDateTime(2024, 3, 5, 12, 0));
  TCampoBoolean logico("A");
  logico.SetValor(true);
  TCampoString texto("A");
  texto.SetValor("ação \"x\"");
  TCampoInteger inteiro("A");
  // Built as -2147483647 - 1 so that the expression stays within int and equals the smallest
  // int32.
  inteiro.SetValor(-2147483647 - 1);

  // Doubles go out with 15 significant digits: 1/3 gives fifteen 3s, and 0.1 + 0.2 rounds back to
  // 0.3 instead of showing its error in the 17th digit.
  EXPECT_EQ(terco.GetJSONValue().toJson(), "0.333333333333333");
  EXPECT_EQ(decimo.GetJSONValue().toJson(), "0.3");
  // Currency goes out as a trimmed JSON number, so 125000 units become 12.5.
  EXPECT_EQ(moeda.GetJSONValue().toJson(), "12.5");
  // A date-time goes out as a day count with the time of day as its fraction, so noon adds .5 to
  // day 45356.
  EXPECT_EQ(data.GetJSONValue().toJson(), "45356.5");
  EXPECT_EQ(logico.GetJSONValue().toJson(), "true");
  EXPECT_EQ(texto.GetJSONValue().toJson(), "\"ação \\\"x\\\"\"");
  EXPECT_EQ(inteiro.GetJSONValue().toJson(), "-2147483648");

  // The time of day lives in JSON, not in the SQL literal.
  data.SetValor(makeDateTime(2024, 3, 5, 14, 30));
  EXPECT_EQ(data.GetSqlValor(), "'2024-03-05'");
  // 14:30 is 870 of the day's 1440 minutes, which is 0.6041666..., so 15 significant digits give
  // 45356.6041666667.
  EXPECT_EQ(data.GetJSONValue().toJson(), "45356.6041666667");
}

// Integers are read from the number's own text, so 5.0 and 1e3 are refused even though their
// values are whole, and so is anything outside the int32 range.
TEST(TCampoTest, IntegerIsReadFromTheNumbersText) {
  TCampoInteger campo("BDCODTER");
  campo.ParseJSONValue(json("-42"));
  EXPECT_EQ(campo.Valor(), -42);
  campo.ParseJSONValue(json("2147483647"));
  EXPECT_EQ(campo.Valor(), 2147483647);

  // Every failed parse must leave the earlier value 9 and the cleared null flag as they were.
  for (const char* texto : {"5.0", "1e3", "2147483648", "-2147483649"}) {
    campo.SetValor(9);
    EXPECT_THROW(campo.ParseJSONValue(json(texto)), EConvertError) << texto;
    EXPECT_FALSE(campo.Null()) << texto;
    EXPECT_EQ(campo.Valor(), 9) << texto;
  }
  try {
    campo.ParseJSONValue(json("5.0"));
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'5.0' is not a valid integer value");
  }

  campo.SetNull(true);
  // A JSON string is the wrong kind for an integer and raises EInvalidCast. Unlike a bad number,
  // it leaves the field valued at its default 0, neither null nor 9.
  EXPECT_THROW(campo.ParseJSONValue(json("\"5\"")), EInvalidCast);
  EXPECT_FALSE(campo.Null()) << "the flag is cleared before the kind is checked";
  EXPECT_EQ(campo.Valor(), 0);

  // A default-constructed JsonValue is JSON null, and parsing it makes the field null again.
  campo.ParseJSONValue(JsonValue());
  EXPECT_TRUE(campo.Null());
}

// Only the bare JSON literal true gives true. A quoted "true", the number 1 and an object all
// parse as false, and none of them leaves the field null.
TEST(TCampoTest, BooleanIsTrueOnlyForTheLiteralTrue) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (const Case& c : {Case{"true", true}, Case{"false", false}, Case{"\"true\"", false}, Case{"1", false},
                        Case{"{}", false}}) {
    TCampoBoolean campo("BDPARTEXIST");
    campo.ParseJSONValue(json(c.text));
    EXPECT_FALSE(campo.Null()) << c.text;
    EXPECT_EQ(campo.Valor(), c.expected) << c.text;
  }
}

TEST(TCampoTest, NumbersStringsAndDatesFromJson) {
  TCampoCurrency moeda("A");
  moeda.ParseJSONValue(json("12.5"));
  EXPECT_EQ(moeda.Valor(), Money::fromUnits(125000));
  EXPECT_EQ(moeda.GetSqlValor(), "12.50");
  EXPECT_EQ(moeda.GetJSONValue().toJson(), "12.5");
  // Ten-thousandths round half to even.
  for (const auto& [texto, unidades] : std::vector<std::pair<const char*, int64_t>>{
           {"0.00125", 12}, {"0.00035", 4}, {"2.50005", 25000}, {"-1.23445", -12344}}) {
    // Traced: 0.00125 is 12.5 units and goes to 12, 0.00035 is 3.5 and goes to 4, 2.50005 goes to
    // 25000, and -1.23445 goes to -12344, each to its even neighbour.
    moeda.ParseJSONValue(json(texto));
    EXPECT_EQ(moeda.Valor().units(), unidades) << texto;
  }

  TCampoExtended real("A");
  // A float field accepts exponent notation, unlike the integer field.
  real.ParseJSONValue(json("-1.5e2"));
  EXPECT_EQ(real.Valor(), -150.0);
  EXPECT_THROW(real.ParseJSONValue(json("true")), EInvalidCast);

  TCampoDateTime data("A");
  data.ParseJSONValue(json("45356.5"));
  EXPECT_EQ(data.Valor(), makeDateTime(2024, 3, 5, 12, 0));
  // 1e10 is a number of the right kind but fails conversion with EConvertError, while a quoted
  // date is the wrong kind and raises EInvalidCast.
  EXPECT_THROW(data.ParseJSONValue(json("1e10")), EConvertError);
  EXPECT_THROW(data.ParseJSONValue(json("\"2024-03-05\"")), EInvalidCast);

  TCampoString texto("A");
  texto.ParseJSONValue(json("\"a\\u00e7\\u00e3o\""));
  EXPECT_EQ(texto.Valor(), "ação");
  EXPECT_THROW(texto.ParseJSONValue(json("12")), EInvalidCast);
}

TEST(TCampoTest, CloneCopiesValueAndNullFlagOnly) {
  TCampoInteger origem("ORIGEM");
  TCampoInteger destino("DESTINO");
  destino.SetValor(9);
  // Clone copies from its argument. origem is still null, so destino drops its 9 and becomes null
  // with the default 0.
  destino.Clone(origem);
  EXPECT_TRUE(destino.Null());
  EXPECT_EQ(destino.Valor(), 0);

  origem.SetValor(15);
  destino.CloneFrom(origem);
  EXPECT_EQ(destino.Valor(), 15);
  EXPECT_EQ(destino.GetCondicaoSql(TCondicao::tcIgual), "(DESTINO = 15)") << "the name stays";

  TCampoString outraClasse("X");
  // CloneFrom takes only a field of the same class.
  EXPECT_THROW(destino.CloneFrom(outraClasse), EInvalidCast);
}

TEST(TCampoTest, DatasetFieldsAreReadAndWrittenThroughTheirKind) {
  TDataSetRow row;
  auto& inteiro = row.Add("BDCODTER", TFieldType::ftInteger);
  auto& texto = row.Add("BDNOMETER", TFieldType::ftString);
  auto& logico = row.Add("BDPARTEXIST", TFieldType::ftString);  // a flag kept as text
  auto& data = row.Add("BDDATA", TFieldType::ftDate);

  TCampoInteger codigo("BDCODTER");
  codigo.SetValor(15);
  // SetField writes through the dataset field's own kind: the integer goes in as an integer, the
  // boolean goes into a text field as True, and the 14:30 date-time goes into a DATE field without
  // its time.
  codigo.SetField(inteiro);
  EXPECT_EQ(inteiro.AsInteger(), 15);
  TCampoBoolean existe("BDPARTEXIST");
  existe.SetValor(true);
  existe.SetField(logico);
  EXPECT_EQ(logico.AsString(), "True");
  TCampoDateTime quando("BDDATA");
  quando.SetValor(makeDateTime(2024, 3, 5, 14, 30));
  quando.SetField(data);
  EXPECT_EQ(data.AsDateTime(), makeDateTime(2024, 3, 5)) << "a DATE field keeps the date";

  TCampoString nome("BDNOMETER");
  // nome was never set, so writing it makes the dataset field null.
  nome.SetField(texto);
  EXPECT_TRUE(texto.IsNull());

  TCampoBoolean lido("X");
  // A boolean reads the text True as true.
  lido.ParseField(logico);
  EXPECT_TRUE(lido.Valor());
  texto.SetAsString("abc");
  TCampoInteger errado("X");
  EXPECT_THROW(errado.ParseField(texto), EConvertError);
  // Any other text, here abc, reads as false and not null, while an integer field raises
  // EConvertError on the same text.
  lido.ParseField(texto);
  EXPECT_FALSE(lido.Null());
  EXPECT_FALSE(lido.Valor());
  // Clearing the dataset field makes it null, and reading a null field sets the null flag of the
  // reading field.
  texto.Clear();
  lido.ParseField(texto);
  EXPECT_TRUE(lido.Null());
}

}  // namespace
}  // namespace zyn
