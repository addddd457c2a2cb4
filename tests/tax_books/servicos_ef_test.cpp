// The key and order services of TEFMetodos as clients call them: over TCP
// with the C++ client and over HTTP with curl, against a real server on a
// fresh database.

#include <map>
#include <set>

#include "common/text/text.h"
#include "tax_books/descritores_servicos.h"
#include "tax_books_fixture.h"

namespace zyn::tax_books::test {
namespace {

using rpc::test::kKey;
using rpc::test::kUser;

// The services of each group, as the clients' documentation lists them.
TEST(ServicosEfCatalogo, PublishesEachGroupOfServicesWhole) {
  std::map<Familia, int> porFamilia;
  std::set<std::string> nomes;
  for (const DescritorServico& d : descritoresServicos()) {
    ++porFamilia[d.familia];
    EXPECT_TRUE(nomes.insert(upperAscii(d.metodo)).second) << d.metodo;
  }
  for (std::string_view nome : servicosListasGIA())
    EXPECT_TRUE(nomes.insert(upperAscii(nome)).second) << nome;

  using F = Familia;
  const std::map<Familia, int> chaves = {
      {F::ChaveEmpresa, 12}, {F::BlocoEmpresa, 5},     {F::EmpresaComChave, 54}, {F::Compartilhada, 20},
      {F::Outras, 49},       {F::ParcelaPagamento, 1}, {F::EncaminhaChave, 3}};
  const std::map<Familia, int> ordens = {
      {F::OrdemDocumento, 10}, {F::OrdemOutras, 11}, {F::OrdemPorTipo, 2}, {F::EncaminhaOrdem, 2}};
  int totalChaves = static_cast<int>(servicosListasGIA().size());
  EXPECT_EQ(totalChaves, 4);
  for (const auto& [familia, quantos] : chaves) {
    EXPECT_EQ(porFamilia[familia], quantos) << static_cast<int>(familia);
    totalChaves += porFamilia[familia];
  }
  int totalOrdens = 0;
  for (const auto& [familia, quantos] : ordens) {
    EXPECT_EQ(porFamilia[familia], quantos) << static_cast<int>(familia);
    totalOrdens += porFamilia[familia];
  }
  EXPECT_EQ(totalChaves, 148);
  EXPECT_EQ(totalOrdens, 25);
  EXPECT_EQ(nomes.size(), size_t{173});
}

class ServicosEfTest : public TaxBooksFixture {};

// Every table a service keys exists with its parent and key columns as the
// primary key, in the order the generator receives them.
TEST_F(ServicosEfTest, EveryKeyedTableHasItsKeyColumnsAsPrimaryKey) {
  auto conexao = inst.conexao();
  TSQLQueryZYN query(conexao.get());
  query.setSQL(
      "select trim(s.RDB$FIELD_NAME) as CAMPO from RDB$RELATION_CONSTRAINTS c join RDB$INDEX_SEGMENTS s on "
      "s.RDB$INDEX_NAME = c.RDB$INDEX_NAME where c.RDB$RELATION_NAME = :TABELA and c.RDB$CONSTRAINT_TYPE = "
      "'PRIMARY KEY' order by s.RDB$FIELD_POSITION");
  int tabelas = 0;
  for (const DescritorServico& d : descritoresServicos()) {
    std::vector<std::string> esperado;
    for (const auto& par : palavras(d.pais)) esperado.push_back(upperAscii(par.substr(0, par.find('='))));
    esperado.push_back(upperAscii(d.campoChave));
    for (const auto& tabela : palavras(d.tabela)) {
      query.Close();
      query.ParamByName("TABELA").setString(tabela);
      query.Open();
      ASSERT_TRUE(query.Active()) << tabela;
      std::vector<std::string> colunas;
      for (; !query.Eof(); query.Next())
        colunas.push_back(query.FieldByName("CAMPO").asString().value_or(""));
      EXPECT_EQ(colunas, esperado) << d.metodo << " " << tabela;
      ++tabelas;
    }
  }
  EXPECT_EQ(tabelas, 170);
}

// How each service binds its arguments, one call each; rows seeded first.
TEST_F(ServicosEfTest, BindingCases) {
  const char* linhas[] = {
      // the decoy (7, 3) would answer 51
      "insert into VEF_BASE_TCADUNIDIMOBILIARIA (BDCODEMP, BDCODEMPREENDIMENTO, BDCODIGOUNIIMOB) values (3, "
      "7, 20)",
      "insert into VEF_BASE_TCADUNIDIMOBILIARIA (BDCODEMP, BDCODEMPREENDIMENTO, BDCODIGOUNIIMOB) values (7, "
      "3, 50)",
      // plan 1, activity 2, CFOP 5102; the decoy swaps activity and CFOP
      "insert into VEF_BASE_TNATOPCONFSN (BDCODPLANOCONFSN, BDCODATIVSIMPNAC, BDCODNAT, BDCODCONFSN) "
      "values (1, 2, 5102, 8)",
      "insert into VEF_BASE_TNATOPCONFSN (BDCODPLANOCONFSN, BDCODATIVSIMPNAC, BDCODNAT, BDCODCONFSN) "
      "values (1, 5102, 2, 30)",
      "insert into VEF_BASE_TPLACONF1250 (BDCODPLANCONF1200) values (12)",
      // one column name, three tables, three maxima
      "insert into VEF_EMP_TAJUICMSE111 (BDCODEMP, BDORDEME111220) values (5, 40)",
      "insert into VEF_EMP_TAJUICMSSTE220 (BDCODEMP, BDORDEME111220) values (5, 70)",
      "insert into VEF_EMP_TAJUICMSSTE311 (BDCODEMP, BDORDEME111220) values (5, 3)",
      "insert into TUF (BDCODUF) values (27)",
  };
  for (const char* sql : linhas) inst.executar(sql);

  struct Caso {
    const char* metodo;
    std::vector<zyn::JsonValue> args;
    int32_t esperado;
  };
  const Caso casos[] = {
      // parent values follow the columns: (BDCODEMP 3, BDCODEMPREENDIMENTO 7)
      {"GetChaveUnidImobiliarias", {n(0), n(7), n(3), n(1)}, 21},
      // prAtividade binds BDCODATIVSIMPNAC, prCfop BDCODNAT
      {"GetChave_VEF_BASE_TNATOPCONFSN", {n(1), n(5102), n(2), n(0), n(1)}, 9},
      // keys BDCODPLANCONF1200
      {"GetChave_VEF_BASE_TPLACONF1250", {n(0), n(1)}, 13},
      {"GetChave_VEF_EMP_TAJUICMSE111", {n(5), n(0), n(1)}, 41},
      {"GetOrdemAjusteICMSSTE220_Integracao", {n(5), n(1)}, 71},
      {"GetOrdemLancamentoE311", {n(5), n(0)}, 4},
      {"GetChave_VEF_EMP_TAJUICMSE111", {n(5), n(0), n(1)}, 42},
      // no parent column: one counter whatever the company
      {"GetChaveCADUF_Integracao", {n(1), n(1)}, 28},
      {"GetChaveCADUF_Integracao", {n(2), n(3)}, 31},
      {"GetChave_TOL_VEF_EMP_TMOVENTE115", {n(1), n(0), n(1)}, 1},
      {"GetChave_TOL_VEF_EMP_TMOVENTE115", {n(2), n(0), n(1)}, 2},
      {"GetChave_TOL_VEF_EMP_TMOVSAIE115", {n(1), n(0), n(2)}, 2},
      {"GetChave_TOL_VEF_EMP_TMOVSAIE115", {n(9), n(0), n(1)}, 3},
      {"GetChave_TOL_VEF_EMP_TREDZE115", {n(1), n(0), n(1)}, 1},
      {"GetChave_TOL_VEF_EMP_TREDZE115", {n(4), n(0), n(1)}, 2},
      // a count of 0 reserves one key
      {"GetChaveInventario_Integracao", {n(5), n(0)}, 1},
      {"GetChaveInventario_Integracao", {n(5), n(0)}, 2},
      {"GetChaveInventario_Integracao", {n(5), n(5)}, 7},
      // a requested key is answered as given, whatever the count
      {"GetChave_VEF_INT_TRETENCAO", {n(100), n(9)}, 100},
      {"GetChave_VEF_INT_TRETENCAO", {n(0), n(1)}, 101},
      // a company of its own starts afresh
      {"GetChave_Outras_Receitas", {n(8)}, 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.metodo) + " " + rpc::test::text(c.args));
    EXPECT_EQ(ef(c.metodo, c.args), c.esperado);
  }
}

TEST_F(ServicosEfTest, ForwardersShareTheirTargetsCountersAndTheImportClassInheritsThem) {
  struct Caso {
    const char* classe;
    const char* metodo;
    std::vector<zyn::JsonValue> args;
    int32_t esperado;
  };
  const Caso casos[] = {
      {"TEFMetodos", "GetChaveRedZ", {n(5), n(0)}, 1},
      {"TEFMetodos", "GetChaveRedZ_Integracao", {n(5), n(1), n(0)}, 2},
      {"TEFMetodos", "GetChaveRedZ", {n(5), n(0)}, 3},
      {"TEFMetodos", "GetChaveRedZ", {n(5), n(40)}, 40},
      {"TEFMetodos", "GetChaveRedZ_Integracao", {n(5), n(2), n(0)}, 42},
      {"TEFMetodos", "GetOrdemDocECF", {n(5), n(9)}, 1},
      {"TEFMetodos", "GetOrdemDocECF_Integracao", {n(5), n(9), n(1)}, 2},
      {"TEFMetodos", "GetOrdemDocECF", {n(5), n(9)}, 3},
      {"TEFMetodos", "GetOrdem_MaquinaMRC", {n(5)}, 1},
      {"TEFMetodos", "GetOrdem_MaquinaMRC_Integracao", {n(5), n(1)}, 2},
      {"TEFMetodos", "GetOrdem_MaquinaMRC", {n(5)}, 3},
      {"TEFMetodos", "GetChave_Observacao", {n(1)}, 1},
      {"TImportacaoEF", "GetChave_Observacao", {n(2)}, 3},
      {"TEFMetodos", "GetChave_Observacao_Integracao", {n(1)}, 4},
      {"TImportacaoEF", "GetChave_Informacao_Complementar_Integracao", {n(3)}, 3},
      {"TEFMetodos", "GetChave_Informacao_Complementar", {n(1)}, 4},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.classe) + "." + c.metodo + " " + rpc::test::text(c.args));
    EXPECT_EQ(chamar(c.classe, c.metodo, c.args), c.esperado);
  }
}

TEST_F(ServicosEfTest, DSAdminListsEveryServiceUnderBothClasses) {
  auto client = connect();
  std::vector<std::string> servicos;
  for (const DescritorServico& d : descritoresServicos()) servicos.emplace_back(d.metodo);
  for (std::string_view nome : servicosListasGIA()) servicos.emplace_back(nome);
  for (const char* classe : {"TEFMetodos", "TImportacaoEF"}) {
    SCOPED_TRACE(classe);
    std::set<std::string> listados;
    const auto lista = client->call("DSAdmin", "ListMethods", {s(classe)});
    for (const auto& m : lista.back().elements()) listados.insert(m.text());
    for (const auto& servico : servicos)
      EXPECT_TRUE(listados.contains(std::string(classe) + "." + servico)) << servico;
    EXPECT_TRUE(listados.contains(std::string(classe) + ".getPIDServidorZYN"));
  }
  // The parameters carry the names of the bindings.
  const auto resposta = curl({"-u", std::string(kUser) + ":" + kKey,
                              url("DSAdmin/DescribeMethod/TImportacaoEF.GetChaveUnidImobiliarias")});
  for (const char* nome : {"prChave", "prChaveEmp", "prCodEmp", "prQtdChave"})
    EXPECT_NE(resposta.body.find(std::string("\"") + nome + "\""), std::string::npos) << resposta.body;
}

TEST_F(ServicosEfTest, LaunchTypeErrorsReserveNothing) {
  observarGerador();
  EXPECT_EQ(ef("GetCodigoPagamentoParcela", {n(1), n(5), n(10), n(1)}), 1);
  EXPECT_EQ(ef("GetOrdemItem", {n(2), n(5), n(10), n(0)}), 1);
  EXPECT_EQ(ef("GetOrdemProduto", {n(0), n(5), n(10), n(1), n(2)}), 2);
  const size_t antes = sqls().size();

  using Erro = std::pair<std::string, std::string>;
  EXPECT_EQ(erro("GetCodigoPagamentoParcela", {n(4), n(5), n(10), n(1)}),
            Erro("Exception", "GetCodigoPagamentoParcela: Tipo de lançamento inválido(4)"));
  EXPECT_EQ(erro("GetCodigoPagamentoParcela", {n(-1), n(5), n(10), n(1)}),
            Erro("Exception", "GetCodigoPagamentoParcela: Tipo de lançamento inválido(-1)"));
  EXPECT_EQ(erro("GetOrdemItem", {n(3), n(5), n(10), n(0)}),
            Erro("Exception", "GetOrdemItem: prTipoLancamento inválido(3)"));
  EXPECT_EQ(erro("GetOrdemProduto", {n(2), n(5), n(10), n(1), n(1)}),
            Erro("Exception", "GetOrdemProduto: prTipolancamento inválido(2)"));
  EXPECT_EQ(sqls().size(), antes) << "the generator never ran";

  // The next valid calls continue as if the refused ones had not happened.
  EXPECT_EQ(ef("GetCodigoPagamentoParcela", {n(1), n(5), n(10), n(1)}), 2);
  EXPECT_EQ(ef("GetOrdemItem", {n(2), n(5), n(10), n(0)}), 2);
  EXPECT_EQ(ef("GetOrdemProduto", {n(0), n(5), n(10), n(1), n(1)}), 3);
  // Each launch type has its table.
  EXPECT_EQ(ef("GetCodigoPagamentoParcela", {n(3), n(5), n(10), n(1)}), 1);
  EXPECT_EQ(ef("GetOrdemItem", {n(0), n(5), n(10), n(0)}), 1);
}

TEST_F(ServicosEfTest, OrderServicesNumberLinesUnderTheirDocument) {
  inst.executar("insert into VEF_EMP_TMOVK215 (BDCODEMP, BDCHAVE, BDORDEM) values (5, 100, 4)");
  inst.executar("insert into VEF_EMP_TMOVK215 (BDCODEMP, BDCHAVE, BDORDEM) values (1, 100, 3)");
  observarGerador();

  // One call as a web client makes it.
  const auto resposta = curl({"-u", std::string(kUser) + ":" + kKey, "-X", "POST", "--data-binary",
                              R"(["5","100",0])", url("TEFMetodos/GetOrdemK215")});
  EXPECT_EQ(resposta.status, 200);
  EXPECT_EQ(resposta.body, R"({"result":[5]})");

  struct Caso {
    const char* metodo;
    std::vector<zyn::JsonValue> args;
    int32_t esperado;
  };
  const Caso casos[] = {
      {"GetOrdemK215", {s("5"), s("100"), n(0)}, 6},
      {"GetOrdemK215", {s("5"), s("101"), n(0)}, 1},
      // A text of sign and digits names the counter in its decimal form:
      // "1", "01" and "+1" are one parent row and one counter.
      {"GetOrdemK215", {s("1"), s("100"), n(0)}, 4},
      {"GetOrdemK215", {s("01"), s("100"), n(0)}, 5},
      {"GetOrdemK215", {s("+1"), s("0100"), n(0)}, 6},
      {"GetOrdemK215", {s("1"), s("100"), n(0)}, 7},
      // So are the same as one quoted literal.
      {"GetOrdemK215", {s("'1'"), s("100"), n(0)}, 8},
      {"GetOrdemK215", {s("'01'"), s("'100'"), n(0)}, 9},
      {"GetOrdemK215", {s("'+1'"), s("'+0100'"), n(0)}, 10},
      {"GetOrdemK215", {s("-0"), s("100"), n(0)}, 1},
      {"GetOrdemK215", {s("0"), s("100"), n(0)}, 2},
      // A requested line is answered and ignores the count.
      {"GetOrdemAjusteICMSE116_Integracao", {n(5), n(7), n(10)}, 7},
      {"GetOrdemAjusteICMSE116_Integracao", {n(5), n(0), n(10)}, 17},
      {"GetOrdem_VEF_EMP_TESPETACULODESPINGRESSO", {n(5), n(3), n(0)}, 1},
      {"GetOrdemCustoLancamentoF205", {n(5), n(3), n(1), n(0), n(4)}, 4},
      {"GetOrdemCustoLancamentoF205", {n(5), n(3), n(2), n(0), n(1)}, 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.metodo) + " " + rpc::test::text(c.args));
    EXPECT_EQ(ef(c.metodo, c.args), c.esperado);
  }

  // Text that is not a literal, or a literal the engine would read as
  // another spelling of an integer (a second counter for one parent row), is
  // refused before any statement.
  struct Recusa {
    const char* empresa;
    const char* chave;
    const char* campo;
    const char* valor;
  };
  const Recusa recusas[] = {
      {"1) or (1=1", "100", "BDCODEMP", "1) or (1=1"},
      {" 1", "100", "BDCODEMP", " 1"},
      {"' 1'", "100", "BDCODEMP", "' 1'"},
      {"'1 '", "100", "BDCODEMP", "'1 '"},
      {"1", "'100.0'", "BDCHAVE", "'100.0'"},
      {"''", "100", "BDCODEMP", "''"},
      {"'um'", "100", "BDCODEMP", "'um'"},
  };
  const size_t antes = sqls().size();
  for (const auto& r : recusas) {
    SCOPED_TRACE(std::string(r.empresa) + " / " + r.chave);
    EXPECT_EQ(erro("GetOrdemK215", {s(r.empresa), s(r.chave), n(0)}),
              std::make_pair(std::string("Exception"), std::string("Valor inválido para o campo ") + r.campo +
                                                           ": \"" + r.valor + "\"."));
  }
  EXPECT_EQ(sqls().size(), antes);
  // The parent's one counter goes on where it was.
  EXPECT_EQ(ef("GetOrdemK215", {s("1"), s("100"), n(0)}), 11);
}

}  // namespace
}  // namespace zyn::tax_books::test
