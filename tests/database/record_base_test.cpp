/*
 * Exercises the record base through one record defined here and records from import_records.h:
 * fields are read from JSON objects and dataset rows, then written back as JSON, SQL fragments and
 * dataset fields, cloned and reset. Each record's description lists its own columns and links the
 * base description. The expected JSON shows the own columns visited first, then the base's
 * BDSESSAO and BDEDITCHAVE, whatever the key order of the input. Parsing checks the required
 * columns before any field changes, so refused input leaves the record as it was, while a failure
 * met during the parse itself keeps what was already written.
 */
#include "database/record_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/import_records.h"
#include "database/sql_connection.h"
#include "support/json_args.h"

namespace zyn {
namespace {

// A record with one column of each field class, so that every kind goes
// through the base.
class TRegistroTeste final : public TBaseClienteServidor {
 public:
  // The accessors below index this array, so BDCODIGO is 0, BDNOME 1 and BDDATA 5; reordering it
  // would hand them the wrong fields.
  static constexpr TColunaMapeada kColunas[] = {
      {"BDCODIGO", TClasseCampo::Integer}, {"BDNOME", TClasseCampo::String},
      {"BDATIVO", TClasseCampo::Boolean},  {"BDPESO", TClasseCampo::Extended},
      {"BDVALOR", TClasseCampo::Currency}, {"BDDATA", TClasseCampo::DateTime},
  };
  static const TDescricaoRegistro kDescricao;

  TRegistroTeste() : TBaseClienteServidor(kDescricao) {}
  TCampoInteger& BDCODIGO() { return campo<TCampoInteger>(kDescricao, 0); }
  TCampoString& BDNOME() { return campo<TCampoString>(kDescricao, 1); }
  TCampoDateTime& BDDATA() { return campo<TCampoDateTime>(kDescricao, 5); }
};

// Links the base description, which brings in the base columns, and gives the factory the base
// uses to clone a record as this class.
const TDescricaoRegistro TRegistroTeste::kDescricao{
    "TRegistroTeste", kColunas, &TBaseClienteServidor::kDescricao,
    []() -> std::unique_ptr<TBaseClienteServidor> { return std::make_unique<TRegistroTeste>(); }};

using zyn::test::json;

// Answers the message of the first E the action raises. Any other exception passes through, and a
// run that raises nothing records a nonfatal failure and answers an empty string.
template <class E, class F>
std::string messageOf(F&& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

TEST(TBaseClienteServidorTest, ANewRecordIsAllNullInVisitOrder) {
  TInconsistenciaParticipante registro;
  EXPECT_EQ(registro.ToString(),
            R"({"BDCODTER":null,"BDINCONSISTENTE":null,"BDSESSAO":null,"BDEDITCHAVE":null})");
  // Ignored names drop out of both the column list and the value list, so the two stay aligned:
  // three names, three nulls.
  EXPECT_EQ(registro.GetSqlCampos({"BDSESSAO"}, ", "), "BDCODTER, BDINCONSISTENTE, BDEDITCHAVE");
  EXPECT_EQ(registro.GetSqlValores({"BDSESSAO"}, ", "), "null, null, null");
  // Only the record's own columns are listed, not the base's BDSESSAO and BDEDITCHAVE.
  EXPECT_EQ(registro.GetPropertiesName(), (std::vector<std::string>{"BDCODTER", "BDINCONSISTENTE"}));
}

TEST(TBaseClienteServidorTest, SqlFragmentsLeaveOutIgnoredNamesWhateverTheirCase) {
  TInconsistenciaParticipante registro;
  registro.BDCODTER().SetValor(15);
  EXPECT_EQ(registro.GetSqlCampoValor({}, ", "),
            "BDCODTER = 15, BDINCONSISTENTE = null, BDSESSAO = null, BDEDITCHAVE = null");
  // Ignored names match without regard to letter case, and a name that is no column, such as
  // NAOEXISTE, is simply skipped.
  EXPECT_EQ(registro.GetSqlCampoValor({"bdcodter", "BDEDITCHAVE", "NAOEXISTE"}, " and "),
            "BDINCONSISTENTE = null and BDSESSAO = null");
  // Ignoring every column leaves an empty fragment, with no stray separator.
  EXPECT_EQ(registro.GetSqlCampos({"BDCODTER", "BDINCONSISTENTE", "bdsessao", "BDEDITCHAVE"}, ", "), "");
  // The update the import services compose from the fragments.
  registro.BDSESSAO().SetValor(3);
  EXPECT_EQ(registro.BDSESSAO().GetCondicaoSql(TCondicao::tcIgual), "(BDSESSAO = 3)");
}

TEST(TBaseClienteServidorTest, JsonToRecordToJsonKeepsTheVisitOrder) {
  TRegistroTeste registro;
  // EXTRA is no column and is dropped; the keys arrive in another order than the one the output
  // takes.
  registro.Parse(json(R"({"BDSESSAO":3,"BDDATA":45356.6041666667,"EXTRA":1,"BDNOME":"O'Neil",)"
                      R"("BDVALOR":12.3456,"BDATIVO":true,"BDPESO":0.1,"BDCODIGO":5,)"
                      R"("BDEDITCHAVE":null})"));
  const std::string esperado =
      R"({"BDCODIGO":5,"BDNOME":"O'Neil","BDATIVO":true,"BDPESO":0.1,"BDVALOR":12.3456,)"
      R"("BDDATA":45356.6041666667,"BDSESSAO":3,"BDEDITCHAVE":null})";
  EXPECT_EQ(registro.ToString(), esperado);
  // The date is a count of days: 0.6041666667 of a day is 14.5 hours, hence 14:30.
  EXPECT_EQ(registro.BDDATA().Valor(), makeDateTime(2024, 3, 5, 14, 30));
  // The expected text shows the quote in O'Neil doubled, the boolean as 'True', the Extended with
  // two decimals and the date without its time.
  EXPECT_EQ(registro.GetSqlValores({}, ";"), "5;'O''Neil';'True';0.10;12.3456;'2024-03-05';3;null");

  TRegistroTeste outro;
  outro.Parse(registro.ToJSON());
  EXPECT_EQ(outro.ToString(), esperado);
}

TEST(TBaseClienteServidorTest, FieldFailuresInsideAJsonObjectPassUnchanged) {
  TInconsistenciaParticipante registro;
  // 5.0 is not accepted as an integer for BDCODTER, and the conversion error reaches the caller as
  // it is, not wrapped.
  EXPECT_THROW(registro.Parse(json(R"({"BDCODTER":5.0,"BDINCONSISTENTE":1,"BDSESSAO":1,"BDEDITCHAVE":1})")),
               EConvertError);

  TParticipanteClientServidor participante;
  participante.Parse(
      json(R"({"BDCODTER":1,"BDCGCTER":null,"BDIETER":null,"BDAPELIDOTER":null,"BDNOMETER":"x",)"
           R"("BDCODCID":null,"BDCODPAIS":null,"BDPARTEXIST":"true","BDPARTEXIST_FIS":true,)"
           R"("BDSESSAO":1,"BDEDITCHAVE":1})"));
  EXPECT_FALSE(participante.BDPARTEXIST().Null());
  // A JSON string is not read as true, yet it still makes the field non-null.
  EXPECT_FALSE(participante.BDPARTEXIST().Valor()) << "the string \"true\" is not the literal";
  EXPECT_TRUE(participante.BDPARTEXIST_FIS().Valor());
}

TEST(TBaseClienteServidorTest, AMissingColumnIsRefusedBeforeAnythingChanges) {
  TInconsistenciaParticipante registro;
  registro.BDCODTER().SetValor(7);
  // A required column is missing, so Parse refuses before writing anything: BDCODTER keeps 7 and
  // BDSESSAO stays null.
  EXPECT_EQ(messageOf<EClienteServidorException>(
                [&] { registro.Parse(json(R"({"BDCODTER":1,"BDSESSAO":1,"BDEDITCHAVE":1})")); }),
            "Propriedade \"BDINCONSISTENTE\" não possui campo correspondente no \"JSON Object\"");
  EXPECT_EQ(registro.BDCODTER().Valor(), 7);
  EXPECT_TRUE(registro.BDSESSAO().Null());

  TDataSetRow row;
  row.Add("BDCODTER", TFieldType::ftInteger).SetAsInteger(1);
  EXPECT_EQ(messageOf<EClienteServidorException>([&] { registro.Parse(row); }),
            "Propriedade \"BDINCONSISTENTE\" não possui campo correspondente no \"DataSet\"");
  EXPECT_THROW(registro.setFields(row), EClienteServidorException);
  EXPECT_EQ(registro.BDCODTER().Valor(), 7);
}

TEST(TBaseClienteServidorTest, AJsonObjectStopsAtAColumnItLacksByExactName) {
  // Validation needs neither base column and ignores letter case; the parse
  // itself wants the exact name and stops there, the columns before filled.
  struct Case {
    const char* what;
    const char* text;
  };
  for (const Case& c :
       {Case{"no BDSESSAO", R"({"BDCODTER":1,"BDINCONSISTENTE":2,"BDEDITCHAVE":3})"},
        Case{"another case", R"({"BDCODTER":1,"bdinconsistente":2,"BDSESSAO":3,"BDEDITCHAVE":4})"}}) {
    TInconsistenciaParticipante registro;
    // Validation passes here, since base columns are not required and case is ignored, but the
    // parse then looks each column up by exact name and stops at the first it does not find.
    EXPECT_EQ(messageOf<EAssertionFailed>([&] { registro.Parse(json(c.text)); }), "Objeto não instanciado!")
        << c.what;
    // Columns visited before the failing one are already written.
    EXPECT_EQ(registro.BDCODTER().Valor(), 1) << c.what;
  }
  TInconsistenciaParticipante registro;
  // A JSON array and an empty value are refused outright.
  EXPECT_THROW(registro.Parse(json("[1]")), EAssertionFailed);
  EXPECT_THROW(registro.Parse(JsonValue()), EAssertionFailed);
}

TEST(TBaseClienteServidorTest, ADatasetRowFillsTheColumnsItHas) {
  TInconsistenciaParticipante registro;
  registro.BDSESSAO().SetValor(9);
  TDataSetRow row;
  // Dataset field names match without regard to case, a field that is no column is ignored, and a
  // column with no field keeps its value.
  row.Add("bdcodter", TFieldType::ftInteger).SetAsInteger(15);
  row.Add("BDINCONSISTENTE", TFieldType::ftSmallint);  // null
  row.Add("OUTRO", TFieldType::ftString).SetAsString("x");
  registro.Parse(row);
  EXPECT_EQ(registro.BDCODTER().Valor(), 15);
  EXPECT_TRUE(registro.BDINCONSISTENTE().Null());
  EXPECT_EQ(registro.BDSESSAO().Valor(), 9) << "no BDSESSAO field: kept";

  TDataSetRow vazio;
  EXPECT_EQ(messageOf<EAssertionFailed>([&] { registro.Parse(vazio); }),
            "Quantidade de campos no DataSet tem que ser maior do que zero!");
}

TEST(TBaseClienteServidorTest, SetFieldsWritesEveryColumnTheRowHas) {
  TRegistroTeste registro;
  registro.Parse(json(R"({"BDCODIGO":5,"BDNOME":"ação","BDATIVO":false,"BDPESO":2.5,)"
                      R"("BDVALOR":12.5,"BDDATA":45356.5,"BDSESSAO":4,"BDEDITCHAVE":null})"));
  TDataSetRow row;
  for (const auto& [nome, tipo] :
       std::vector<std::pair<const char*, TFieldType>>{{"BDCODIGO", TFieldType::ftInteger},
                                                       {"bdnome", TFieldType::ftString},
                                                       {"BDATIVO", TFieldType::ftBoolean},
                                                       {"BDPESO", TFieldType::ftFloat},
                                                       {"BDVALOR", TFieldType::ftFMTBcd},
                                                       {"BDDATA", TFieldType::ftTimeStamp},
                                                       {"BDEDITCHAVE", TFieldType::ftInteger}})
    row.Add(nome, tipo);
  // Set to 1 so the test can see the record's null overwrite it.
  row.FieldByName("BDEDITCHAVE").SetAsInteger(1);
  registro.setFields(row);

  EXPECT_EQ(row.FieldByName("BDCODIGO").AsInteger(), 5);
  EXPECT_EQ(row.FieldByName("BDNOME").AsString(), "ação");
  EXPECT_FALSE(row.FieldByName("BDATIVO").AsBoolean());
  EXPECT_FALSE(row.FieldByName("BDATIVO").IsNull());
  EXPECT_EQ(row.FieldByName("BDPESO").AsFloat(), 2.5);
  // Currency counts in ten-thousandths: 12.5 is 125000 units.
  EXPECT_EQ(row.FieldByName("BDVALOR").AsCurrency(), Money::fromUnits(125000));
  EXPECT_EQ(row.FieldByName("BDDATA").AsDateTime(), makeDateTime(2024, 3, 5, 12, 0));
  EXPECT_TRUE(row.FieldByName("BDEDITCHAVE").IsNull()) << "a null column clears the field";

  TRegistroTeste lido;
  lido.Parse(row);
  // The row has no BDSESSAO, so lido keeps it null while registro holds 4; the comparison leaves
  // it out on both sides.
  EXPECT_EQ(lido.GetSqlValores({"BDSESSAO"}, ";"), registro.GetSqlValores({"BDSESSAO"}, ";"));
}

TEST(TBaseClienteServidorTest, CloneIsADistinctRecordOfTheSameClass) {
  TInconsistenciaParticipante registro;
  registro.BDCODTER().SetValor(15);
  std::unique_ptr<TInconsistenciaParticipante> copia = clonar(registro);
  EXPECT_NE(copia.get(), &registro);
  EXPECT_EQ(copia->BDCODTER().Valor(), 15);
  EXPECT_TRUE(copia->BDEDITCHAVE().Null());
  copia->BDCODTER().SetValor(99);
  EXPECT_EQ(registro.BDCODTER().Valor(), 15);

  // Through the base, Clonar answers a record built by the description's factory, so its
  // description is the derived class's own, not the base's.
  const std::unique_ptr<TBaseClienteServidor> base = registro.Clonar();
  EXPECT_EQ(&base->descricao(), &TInconsistenciaParticipante::kDescricao);
  EXPECT_EQ(base->ToString(), registro.ToString());
}

TEST(TBaseClienteServidorTest, InicializarMakesEveryColumnNullAgain) {
  TRegistroTeste registro;
  // Taken before Inicializar and read afterwards, to show the fields are reset in place rather
  // than replaced.
  TCampoString& nome = registro.BDNOME();
  registro.Parse(json(R"({"BDCODIGO":5,"BDNOME":"x","BDATIVO":true,"BDPESO":1,)"
                      R"("BDVALOR":1,"BDDATA":1,"BDSESSAO":4,"BDEDITCHAVE":5})"));
  registro.Inicializar();
  for (size_t i = 0; i < registro.ColumnCount(); ++i)
    EXPECT_TRUE(registro.Campo(i).Null()) << registro.Coluna(i).nome;
  // A null string field reads as empty and a null integer as 0.
  EXPECT_EQ(nome.Valor(), "") << "the field object stays usable";
  EXPECT_EQ(registro.BDCODIGO().Valor(), 0);
}

}  // namespace
}  // namespace zyn
