// The portal's JSON record model: the text sent to the portal, the received
// text's adjustment, import lines, the debug file, the comparison and the
// union's stability groups.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text/text.h"
#include "hr_payroll/portal_records/registro_sindicato.h"
#include "hr_payroll/portal_records/registros_empresa.h"
#include "hr_payroll/portal_records/registros_estagio.h"
#include "support/temp_dir.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

// The company's text with no values set: every member is present, in a fixed order, with an empty
// string as its value.
constexpr std::string_view kEmpresaVazia =
    R"({"empresaId":"","nome":"","cnpj":"","endereco":"","numero":"","complemento":"","bairro":"",)"
    R"("cidadeId":"","cep":"","foneDDD":"","fone":"","especie":"","email":"","diaFechamentoMes":"",)"
    R"("logradouroTipoId":"","logomarca":"","nomeLogomarca":"","eSocial":"","sistema":""})";

TEST(JsonPhpTest, CompanyTextHoldsEveryKeyInOrderWithItsValueCleanedUp) {
  Tjson_empresa_php empresa;
  // A new record gives exactly this text.
  EXPECT_EQ(empresa.GetString(), kEmpresaVazia);

  struct Caso {
    std::string_view chave;
    std::string valor;
    std::string_view esperado;  // a piece of the text
  };
  // The text "null" becomes a JSON null. CRLF becomes <br />. Tab and LF each become a space. A
  // bare quote is escaped, and a quote that is already escaped is not escaped again.
  const Caso casos[] = {
      {"cnpj", "null", R"("cnpj":null,)"},
      {"sistema", "null", R"("sistema":null})"},
      {"nome", "a\r\nb\tc\nd", R"("nome":"a<br />b c d",)"},
      {"nome", "x\"y", R"("nome":"x\"y",)"},
      {"nome", "x\\\"y", R"("nome":"x\"y",)"},
      {"nome", "ação", R"("nome":"ação",)"},
      {"email", "C:\\dir", R"("email":"C:\dir",)"},  // a lone backslash goes as it is
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.valor);
    Tjson_empresa_php registro;
    registro.texto(caso.chave) = caso.valor;
    // The empty company with that one member changed.
    const std::string vazio = "\"" + std::string(caso.chave) + "\":\"\"" + caso.esperado.back();
    EXPECT_EQ(registro.GetString(), replaceAll(kEmpresaVazia, vazio, caso.esperado));
  }
}

// The marshalled form adds the class's unit-qualified type name and an id, and nests the values
// under fields.
TEST(JsonPhpTest, MarshalledFormNamesTheUnitAndNumbersNestedObjects) {
  Tjson_feriado_php feriado;
  feriado.setCodigoPersonalizacao(77);  // not marshalled
  feriado.texto("data") = "2024-01-01";
  EXPECT_EQ(feriado.marshalled(), R"({"type":"uJSONClassTalvoSocial.Tjson_feriado_php","id":1,"fields":)"
                                  R"({"empresaId":"","data":"2024-01-01","descricao":""}})");
  Tjson_sindicato_php sindicato;
  const std::string texto = sindicato.marshalled();
  // The nested group object is numbered 2, after the outer record's 1, and its fields are named
  // F___A, F___B, and so on.
  EXPECT_NE(
      texto.find(R"("aEstabilidateGrupo":{"type":"uJSONClassTalvoSocial.TEstabilidadeSindicato","id":2,)"
                 R"("fields":{"F___A":"",)"),
      std::string::npos)
      << texto;
}

TEST(JsonPhpTest, TextCleanUpOfImportValues) {
  // Surrounding blanks are trimmed, ';' becomes <#!#> and CRLF becomes <br />.
  EXPECT_EQ(Tjson_php::GetStringLonga(" a;b\r\nc\t"), "a<#!#>b<br />c");
  // The length 7 keeps the NUL byte in the input. Every byte below 0x20, NUL included, becomes a
  // space, while 0x7f is kept.
  EXPECT_EQ(Tjson_php::RemoveCaracteresDeControle(std::string("a\x01\x1f\x7f"
                                                              "b\0c",
                                                              7)),
            "a  \x7f"
            "b c");
  EXPECT_EQ(Tjson_php::fTrataString("a;b;"), "a§b§");
}

TEST(JsonPhpTest, ReceivedTextGetsItsBackslashesDoubledWhereJsonWouldNotReadThem) {
  struct Caso {
    std::string recebido;
    std::string esperado;
  };
  const Caso casos[] = {
      {R"({"p":"C:\dir","u":"http:\/\/x","q":"\"a\""})", R"({"p":"C:\\dir","u":"http:\/\/x","q":"\\"a\\""})"},
      {R"({"a":"x\\y"})", R"({"a":"x\\y"})"},  // a pair stays
      {R"({"a":"x\n"})", R"({"a":"x\\n"})"},
      {"ab\\", "ab\\"},  // in the last position
  };
  for (const Caso& caso : casos) {
    std::string texto = caso.recebido;
    Tjson_empresa_php().TrataParticularidadesNoCreate(texto);
    EXPECT_EQ(texto, caso.esperado);
  }
}

TEST(JsonPhpTest, ClearEmptiesTheKeysButTheClassesExceptions) {
  Tjson_empresa_php empresa;
  empresa.texto("nome") = "A";
  empresa.texto("sistema") = "nivra";
  empresa.StringDebug() = {"x: "};
  empresa.Clear();
  // Clear empties ordinary members but keeps the class's exceptions: sistema here and ativo below.
  EXPECT_EQ(empresa.texto("nome"), "");
  EXPECT_EQ(empresa.texto("sistema"), "nivra");
  // Unlike the base class, the company's Clear does not empty the debug list.
  EXPECT_EQ(empresa.StringDebug().size(), 1u);  // the class does not run the common Clear

  Tjson_funcao_php funcao;
  funcao.texto("funcao") = "F";
  funcao.texto("ativo") = "S";
  funcao.Clear();
  EXPECT_EQ(funcao.texto("funcao"), "");
  EXPECT_EQ(funcao.texto("ativo"), "S");

  Tjson_php base;
  base.StringDebug() = {"x: "};
  base.Clear();
  EXPECT_TRUE(base.StringDebug().empty());
}

TEST(JsonPhpTest, ImportLinesStartWithTheInstallationCodeAndEndEachValueWithASemicolon) {
  Tjson_isencao_empresa_php isencao;
  isencao.setCodigoPersonalizacao(4321);
  // The installation code comes first, and each of the seven empty values still ends with a
  // semicolon.
  EXPECT_EQ(isencao.GetStringImportacao(), "4321;;;;;;;");

  Tjson_estagio_instituicao_ensino_php instituicao;
  instituicao.setCodigoPersonalizacao(7);
  instituicao.texto("estagioInstituicaoEnsinoId") = "1";
  instituicao.texto("nomeConvenio") = "conv";
  instituicao.texto("enderecoCidadeId") = "99";
  // The values follow the line's own order, not the order of the members.
  EXPECT_EQ(instituicao.GetStringImportacao(), "7;1;;;;;;;;;;99;conv;");  // the agreement last

  // Both classes return an empty string for their import line.
  EXPECT_EQ(Tjson_empresa_php().GetStringImportacao(), "");
  EXPECT_EQ(Tjson_quadro_horario_php().GetStringImportacao(), "");
}

// A class whose import line keeps the debug list, as later record classes do.
constexpr CampoJson kCamposTeste[] = {{"a"}, {"b"}};
// b comes first and uses the Longa rule, and a comes second.
constexpr ValorImportacao kLinhaTeste[] = {{"b", RegraValor::Longa}, {"a"}};
constexpr LinhaImportacao kImportacaoTeste{.valores = kLinhaTeste,
                                           .comCodigo = false,
                                           .mantemDebug = true,
                                           .esperados = 2,
                                           .mensagem = "Quantidade de campos inválida"};
// The line declares 3 expected values but lists only 2, so building it must throw.
constexpr LinhaImportacao kImportacaoErrada{
    .valores = kLinhaTeste, .mantemDebug = true, .esperados = 3, .mensagem = "Quantidade de campos inválida"};
// A subclass whose behaviour comes entirely from the description it is given.
struct RegistroTeste : Tjson_php {
  explicit RegistroTeste(const TDescricaoJson& d) : Tjson_php(d) {}
};
const TDescricaoJson kTeste{.nomeClasse = "Tjson_teste_php",
                            .ancestral = &Tjson_php::kDescricao,
                            .campos = kCamposTeste,
                            .criar = nullptr,
                            .importacao = &kImportacaoTeste};
const TDescricaoJson kTesteErrado{.nomeClasse = "Tjson_teste_errado_php",
                                  .ancestral = &Tjson_php::kDescricao,
                                  .campos = kCamposTeste,
                                  .criar = nullptr,
                                  .importacao = &kImportacaoErrada};

std::string lerBytes(const std::filesystem::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(JsonPhpTest, DebugListLabelsTheValuesAndTheDebugFileShowsThemBesideTheData) {
  RegistroTeste registro(kTeste);
  registro.texto("a") = "ação";
  registro.texto("b") = "x;y";
  // The Longa rule turns b's ';' into <#!#>, and the debug list follows the line's order.
  EXPECT_EQ(registro.GetStringImportacao(), "x<#!#>y;ação;");
  EXPECT_EQ(registro.StringDebug(), (std::vector<std::string>{"b: ", "a: "}));

  zyn::test::TempDir pasta;
  const auto arquivo = pasta.path() / "debug.txt";
  const std::vector<std::string> dados = {"x<#!#>y"};
  // There is one data value for two labels, so the second label carries the message about the
  // array being too short.
  registro.SaveStringDegugToFile(arquivo, dados);
  EXPECT_EQ(lerBytes(arquivo),
            "b: x<#!#>y\r\na: Array de dados menor que configura\xE7\xE3o. Ver GetStringImportacao\r\n");
  // A file in a folder that does not exist makes the save throw.
  EXPECT_ANY_THROW(registro.SaveStringDegugToFile(pasta.path() / "sem-pasta" / "debug.txt", dados));

  RegistroTeste errado(kTesteErrado);
  try {
    errado.GetStringImportacao();
    FAIL() << "a line with the wrong count was built";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Quantidade de campos inválida");
  }
}

TEST(JsonPhpTest, ComparisonIgnoresFormattingSignsLeadingZerosAndLetterCase) {
  Tjson_empresa_php a;
  Tjson_empresa_php b;
  a.setCodigoPersonalizacao(1);
  b.setCodigoPersonalizacao(2);
  // cnpj matches once punctuation is removed, "007" matches "7", and case is ignored. "(1º) "
  // matches "1" once signs and blanks go. A ten-digit value is compared as text, so its leading
  // zero counts.
  const std::pair<std::string_view, std::pair<std::string, std::string>> valores[] = {
      {"cnpj", {"12.345.678/0001-95", "12345678000195"}},
      {"numero", {"007", "7"}},
      {"nome", {"Rua A", "RUA a"}},
      {"bairro", {"0123456789", "123456789"}},  // ten digits are text: the zero counts
      {"email", {"x", ""}},
      {"complemento", {"(1º) ", "1"}},
  };
  for (const auto& [chave, par] : valores) {
    a.texto(chave) = par.first;
    b.texto(chave) = par.second;
  }
  const auto diferencas = a.CompareClasses(b);
  ASSERT_EQ(diferencas->Count(), 2u);
  // Differences come out in the class's member order, so bairro comes before email.
  EXPECT_EQ(diferencas->GetItem(0).NomeCampo, "bairro");
  EXPECT_EQ(diferencas->GetItem(0).ConteudoClasse1, "0123456789");
  EXPECT_EQ(diferencas->GetItem(0).ConteudoClasse2, "123456789");
  EXPECT_EQ(diferencas->GetItem(1).NomeCampo, "email");
  EXPECT_EQ(diferencas->GetItem(1).ConteudoClasse1, "x");
  EXPECT_EQ(diferencas->GetItem(1).ConteudoClasse2, "");
  // An index past the last difference throws.
  EXPECT_THROW(diferencas->GetItem(2), EListError);

  try {
    // Records of different classes cannot be compared.
    a.CompareClasses(Tjson_feriado_php());
    FAIL() << "records of two classes were compared";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Comparação entre System.Classes diferentes: Tjson_empresa_php <-> Tjson_feriado_php");
  }
}

// --- the union ---

TEST(JsonPhpTest, UnionSendsItsGroupsAsAnObjectKeyedByGroupNumber) {
  Tjson_sindicato_php sindicato;
  // With no groups set, the group member is an empty object between adicionalNoturno and ativo.
  EXPECT_NE(sindicato.GetString().find(R"("adicionalNoturno":"","aEstabilidateGrupo":{},"ativo":""})"),
            std::string::npos)
      << sindicato.GetString();

  sindicato.aEstabilidateGrupo().grupo(1) = "12 meses";
  sindicato.aEstabilidateGrupo().grupo(3) = "ação";
  sindicato.texto("ativo") = "S";
  const std::string texto = sindicato.GetString();
  // Only the groups that were set appear, keyed by their numbers.
  EXPECT_NE(texto.find(R"("aEstabilidateGrupo":{"1":"12 meses","3":"ação"},"ativo":"S"})"), std::string::npos)
      << texto;
  // The portal text carries no marshalled type name.
  EXPECT_EQ(texto.find("TEstabilidadeSindicato"), std::string::npos);
}

TEST(JsonPhpTest, ReceivedUnionGetsItsGroupObjectInTheMarshalledForm) {
  struct Caso {
    std::string recebido;
    std::string esperado;
  };
  const std::string comum = R"({"aEstabilidateGrupo":{},"ativo":"S"})";
  // Keys 2 and 10 become F___B and F___J, one letter per group number.
  const Caso casos[] = {
      {R"({"aEstabilidateGrupo":{"2":"x","10":"y"},"ativo":"S"})",
       R"({"aEstabilidateGrupo":{"type":"uJSONClassTalvoSocial.TEstabilidadeSindicato","id":2,)"
       R"("fields":{"F___B":"x","F___J":"y"}},"ativo":"S"})"},
      {R"({"aEstabilidateGrupo":{"x":"a"}})",  // a key that is no number counts as 1
       R"({"aEstabilidateGrupo":{"type":"uJSONClassTalvoSocial.TEstabilidadeSindicato","id":2,)"
       R"("fields":{"F___A":"a"}}})"},
      // Only the common adjustment: no key, an empty object, a last value
      // that is no text.
      {R"({"ativo":"S","p":"C:\d"})", R"({"ativo":"S","p":"C:\\d"})"},
      {comum, comum},
      {R"({"aEstabilidateGrupo":{"2":5},"ativo":"S"})", R"({"aEstabilidateGrupo":{"2":5},"ativo":"S"})"},
      {R"({"aEstabilidateGrupo":{"2":5}})", R"({"aEstabilidateGrupo":{"2":5}})"},
  };
  for (const Caso& caso : casos) {
    std::string texto = caso.recebido;
    Tjson_sindicato_php().TrataParticularidadesNoCreate(texto);
    EXPECT_EQ(texto, caso.esperado);
  }
}

TEST(JsonPhpTest, UnionsCompareTheirGroupsOneByOneWithLetterCase) {
  Tjson_sindicato_php a;
  Tjson_sindicato_php b;
  // Groups are trimmed and compared with case: "Sim " against "sim" is a difference, reported as
  // "Sim".
  a.aEstabilidateGrupo().grupo(2) = "Sim ";
  b.aEstabilidateGrupo().grupo(2) = "sim";
  a.aEstabilidateGrupo().grupo(5) = "6";
  // Group 5 has a value only in a, so it differs from the empty group in b.
  b.aEstabilidateGrupo().grupo(1) = " ";  // blank against empty: equal once trimmed
  a.texto("nome") = "Sindicato";
  // Ordinary members still ignore case, so these names do not count as a difference.
  b.texto("nome") = "SINDICATO";
  const auto diferencas = a.CompareClasses(b);
  ASSERT_EQ(diferencas->Count(), 2u);
  EXPECT_EQ(diferencas->GetItem(0).NomeCampo, "aEstabilidateGrupo - Grupo 2");
  EXPECT_EQ(diferencas->GetItem(0).ConteudoClasse1, "Sim");
  EXPECT_EQ(diferencas->GetItem(0).ConteudoClasse2, "sim");
  EXPECT_EQ(diferencas->GetItem(1).NomeCampo, "aEstabilidateGrupo - Grupo 5");
  EXPECT_EQ(diferencas->GetItem(1).ConteudoClasse1, "6");
  EXPECT_EQ(diferencas->GetItem(1).ConteudoClasse2, "");
}

TEST(JsonPhpTest, UnionClearEmptiesItsGroups) {
  Tjson_sindicato_php sindicato;
  sindicato.aEstabilidateGrupo().grupo(15) = "x";
  sindicato.texto("ativo") = "S";
  sindicato.Clear();
  // The union's Clear empties the groups, and unlike the company's Clear it also empties ativo.
  EXPECT_EQ(sindicato.aEstabilidateGrupo().grupo(15), "");
  EXPECT_EQ(sindicato.texto("ativo"), "");
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
