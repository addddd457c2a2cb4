// The GIA key lists: seeded once per list key by maxzyn, under the global
// key-allocation section, with the client's texts checked before they may
// reach SQL.

#include "remote_methods/keys/chaves_listas.h"
#include "remote_methods/zyn_util.h"
#include "tax_books_fixture.h"

namespace zyn::tax_books::test {
namespace {

class ListasGiaTest : public TaxBooksFixture {
 protected:
  void SetUp() override {
    TaxBooksFixture::SetUp();
    const char* linhas[] = {
        "insert into T_GIA (A, B, BDORDEM) values (1, 2, 5)",
        "insert into T_GIA (A, B, BDORDEM) values (1, 2, 7)",
        "insert into T_GIA (A, B, BDORDEM) values (1, 3, 9)",
        "insert into T_GIA (A, B, BDORDEM, C) values (2, 2, 3, 'O''Neil')",
    };
    for (const char* sql : linhas) inst.executar(sql);
    observarSecao();
  }
  int32_t ocorrencias(std::vector<std::string> campos, std::vector<std::string> valores, int32_t chave = 0,
                      std::string tabela = "T_GIA") {
    return ef("GetChave_LancamentoOcorrenciasGIA",
              {s(std::move(tabela)), s("BDORDEM"), textos(std::move(campos)), textos(std::move(valores)),
               n(chave)});
  }
  std::vector<std::string> seeds() {
    std::vector<std::string> encontrados;
    for (const auto& sql : sqls())
      if (sql.find("maxzyn") != std::string::npos) encontrados.push_back(sql);
    return encontrados;
  }
};

TEST_F(ListasGiaTest, OccurrencesAreSeededOncePerListKey) {
  EXPECT_EQ(ocorrencias({"A", "B"}, {"1", "2"}), 8);
  ASSERT_EQ(seeds().size(), size_t{1});
  EXPECT_EQ(seeds()[0],
            "select bdresult NovaChave from maxzyn('BDORDEM','BDORDEM','(A = 1) and (B = 2)','T_GIA')");
  // Letter case does not make another entry: the list key is upper-cased.
  EXPECT_EQ(ocorrencias({"a", "b"}, {"1", "2"}), 9);
  EXPECT_EQ(seeds().size(), size_t{1});

  // Empty arrays: no condition, the list key "|T_GIA|".
  EXPECT_EQ(ocorrencias({}, {}), 10);
  ASSERT_EQ(seeds().size(), size_t{2});
  EXPECT_EQ(seeds()[1], "select bdresult NovaChave from maxzyn('BDORDEM','BDORDEM','','T_GIA')");
  {
    remote_methods::SecaoPID secao(globais.FZYN_Util(), "teste");  // the lists live inside the section
    EXPECT_GE(globais.chaves().lock()->FLancamentoOcorrenciasGia.IndexOf("|T_GIA|"), 0);
  }
  // A negative key answers the value as it stands.
  EXPECT_EQ(ocorrencias({}, {}, -1), 10);
  EXPECT_EQ(ocorrencias({}, {}, -1), 10);
  // A requested key is answered and raises the entry.
  EXPECT_EQ(ocorrencias({}, {}, 50), 50);
  EXPECT_EQ(ocorrencias({}, {}), 51);

  // Texts are kept as sent (kept): "01" is another entry than "1".
  EXPECT_EQ(ocorrencias({"A", "B"}, {"01", "2"}), 8);
  // A column without a value is skipped, even when unknown; a surplus value is unused.
  EXPECT_EQ(ocorrencias({"A", "ZZZ"}, {"2"}), 4);
  EXPECT_EQ(ocorrencias({"B"}, {"3", "99"}), 10);
  // A quoted literal with a doubled quote is a value.
  EXPECT_EQ(ocorrencias({"C"}, {"'O''Neil'"}), 4);
  EXPECT_EQ(seeds().back(),
            "select bdresult NovaChave from maxzyn('BDORDEM','BDORDEM','(C = ''O''''Neil'')','T_GIA')");
}

TEST_F(ListasGiaTest, NamesAndValuesAreCheckedBeforeTheSeed) {
  using Erro = std::pair<std::string, std::string>;
  struct Caso {
    std::string tabela;
    std::vector<std::string> campos, valores;
    Erro esperado;
  };
  const Caso casos[] = {
      {"T_NAO", {}, {}, {"Exception", "A tabela T_NAO não existe no banco de dados."}},
      {"T_GIA", {"A", "X"}, {"1", "2"}, {"Exception", "O campo X não existe na tabela T_GIA."}},
      {"T_GIA", {"A"}, {"1) or (1=1"}, {"Exception", "Valor inválido para o campo A: \"1) or (1=1\"."}},
      {"T_GIA",
       {"A"},
       {"'x') or ('1'='1"},
       {"Exception", "Valor inválido para o campo A: \"'x') or ('1'='1\"."}},
      {"T_GIA) --", {}, {}, {"Exception", "Nome de tabela inválido: \"T_GIA) --\"."}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tabela + " " + rpc::test::text({textos(c.campos), textos(c.valores)}));
    EXPECT_EQ(erro("GetChave_LancamentoOcorrenciasGIA",
                   {s(c.tabela), s("BDORDEM"), textos(c.campos), textos(c.valores), n(0)}),
              c.esperado);
  }
  EXPECT_EQ(erro("GetChave_CodConfGIA", {s("T_GIA"), s("NAOHA"), n(0)}),
            Erro("Exception", "O campo NAOHA não existe na tabela T_GIA."));
  EXPECT_TRUE(seeds().empty()) << "maxzyn never ran";
  // Nothing was added: the same call, mended, seeds.
  EXPECT_EQ(ocorrencias({"A"}, {"1"}), 10);
  EXPECT_EQ(seeds().size(), size_t{1});
}

TEST_F(ListasGiaTest, ConfigurationListsKeepOneCounterPerTable) {
  EXPECT_EQ(ef("GetChave_CodConfGIA", {s("T_GIA"), s("BDORDEM"), n(0)}), 10);
  // The column only matters for the seed.
  EXPECT_EQ(ef("GetChave_CodConfGIA", {s("T_GIA"), s("A"), n(0)}), 11);
  EXPECT_EQ(ef("GetChave_CodConfGIA", {s("t_gia"), s("B"), n(0)}), 12);
  // Each service has its list.
  EXPECT_EQ(ef("GetChave_CodQuadroGIA", {s("T_GIA"), s("A"), n(0)}), 3);
  EXPECT_EQ(ef("GetChave_NumCampoGIA", {s("T_GIA"), s("B"), n(0)}), 4);
  EXPECT_EQ(ef("GetChave_NumCampoGIA", {s("T_GIA"), s("B"), n(-1)}), 4);
  EXPECT_EQ(seeds().size(), size_t{3});
}

// The conditions maxzyn accepts: the fixed fragments of the other key lists,
// or column clauses with literals.
TEST(VerificaArgumentosMaxZyn, AcceptsColumnClausesWithLiteralsOnly) {
  const char* aceitas[] = {
      "",
      "BDCODEMP = 12",
      "bdcodemp = 3 and BDCODPROC = 4",
      "(A = 1)",
      "(A = 1) and (B = -2)",
      "(C = 'O''Neil')",
      "(C = 'x) and (y') and (A = 1)",
      "(C = '')",
  };
  for (const char* c : aceitas) EXPECT_NO_THROW(remote_methods::VerificaArgumentosMaxZyn("T", "K", c)) << c;
  const char* recusadas[] = {
      "(A = 1) or (1=1)", "(A = 1)and(B = 2)", "(A = 1) and ", "(A = 1",
      "A = 1)",           "(A = 'x)",          "(A = 'x'')",   "(1A = 2)",
      "(A = 1); drop",    "(A = 1 )",          "(A = x)",      "(A = 1) and (B = 'a' || 'b')",
  };
  for (const char* c : recusadas)
    EXPECT_ANY_THROW(remote_methods::VerificaArgumentosMaxZyn("T", "K", c)) << c;
}

}  // namespace
}  // namespace zyn::tax_books::test
