// The provider modules' data files as the server reads them: every module's
// pair count, its BLOB limit, the rows clients rely on by name and text, the
// query variants' replacements, and the refusal of broken files.

#include "server_host/provider_lists.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "rpc/server_classes.h"
#include "support/temp_dir.h"

namespace zyn::server_host {
namespace {

// Folder of the real module data files, under the data directory that the build supplies through
// ZYN_DATA_DIR.
const std::filesystem::path kPasta = std::filesystem::path(ZYN_DATA_DIR) / "provider_modules";

// Expected shape of one module's file: the number of rows of kind pair, and the MaxBlobSize that
// each of those pair rows must carry.
struct Modulo {
  std::string_view classe;
  size_t pares;
  int maxBlobSize;  // the module's usual value
};

// After TZYN and TZYNConsulta, 40 modules follow in groups of four: base, Consulta, Empresa and
// EmpresaConsulta. The pair counts add up to 4702 (765 + 734 for the first two alone make 1499).
// For a module with 0 pairs, such as TRHSSTEmpresa, the blob value is never compared.
constexpr Modulo kModulos[] = {
    {"TZYN", 765, 1},
    {"TZYNConsulta", 734, -1},
    {"TContabilidade", 23, -1},
    {"TContabilidadeConsulta", 23, -1},
    {"TContabilidadeEmpresa", 31, -1},
    {"TContabilidadeEmpresaConsulta", 32, -1},
    {"TEF", 256, -1},
    {"TEFConsulta", 255, -1},
    {"TEFEmpresa", 541, 1},
    {"TEFEmpresaConsulta", 524, -1},
    {"TRH", 188, 1},
    {"TRHConsulta", 189, -1},
    {"TRHEmpresa", 193, 1},
    {"TRHEmpresaConsulta", 201, -1},
    {"TRHFolhaPagamento", 36, -1},
    {"TRHFolhaPagamentoConsulta", 36, -1},
    {"TRHFolhaPagamentoEmpresa", 135, 1},
    {"TRHFolhaPagamentoEmpresaConsulta", 138, -1},
    {"TRHPonto", 7, 1},
    {"TRHPontoConsulta", 7, -1},
    {"TRHPontoEmpresa", 4, 1},
    {"TRHPontoEmpresaConsulta", 4, -1},
    {"TRHSST", 2, 1},
    {"TRHSSTConsulta", 2, -1},
    {"TRHSSTEmpresa", 0, 1},
    {"TRHSSTEmpresaConsulta", 0, -1},
    {"TLalur", 11, -1},
    {"TLalurConsulta", 11, -1},
    {"TLalurEmpresa", 4, -1},
    {"TLalurEmpresaConsulta", 4, -1},
    {"TControles", 32, 1},
    {"TControlesConsulta", 32, -1},
    {"TControlesEmpresa", 18, 1},
    {"TControlesEmpresaConsulta", 18, -1},
    {"TFinanceiro", 60, 1},
    {"TFinanceiroConsulta", 60, -1},
    {"TFinanceiroEmpresa", 61, 1},
    {"TFinanceiroEmpresaConsulta", 61, -1},
    {"TFinanceiroContabilidade", 1, -1},
    {"TFinanceiroContabilidadeConsulta", 1, -1},
    {"TFinanceiroContabilidadeEmpresa", 1, -1},
    {"TFinanceiroContabilidadeEmpresaConsulta", 1, -1},
};

class ListasModulosTest : public ::testing::Test {
 protected:
  // Loads every module list once for the whole suite; the tests only read listas_, and
  // TearDownTestSuite frees it.
  static void SetUpTestSuite() { listas_ = new std::vector<ListaModulo>(carregaListasModulos(kPasta)); }
  static void TearDownTestSuite() {
    delete listas_;
    listas_ = nullptr;
  }

  // Linear search by exact class name that returns the first match; an unknown class throws, which
  // fails the calling test.
  static const ListaModulo& lista(std::string_view classe) {
    for (const auto& l : *listas_)
      if (l.classe == classe) return l;
    throw std::runtime_error("no list " + std::string(classe));
  }
  // Returns the first component whose dataset name matches exactly, or nullopt; an unknown class
  // still throws through lista.
  static std::optional<ComponenteModulo> pelo(std::string_view classe, std::string_view dataset) {
    for (const auto& c : lista(classe).componentes)
      if (c.dataset == dataset) return c;
    return std::nullopt;
  }
  // Zero-based index of the dataset in the module's component order, or -1 when it is absent, so
  // tests can compare positions across modules.
  static long posicao(std::string_view classe, std::string_view dataset) {
    const auto& cs = lista(classe).componentes;
    for (size_t i = 0; i < cs.size(); ++i)
      if (cs[i].dataset == dataset) return static_cast<long>(i);
    return -1;
  }

  static std::vector<ListaModulo>* listas_;
};

std::vector<ListaModulo>* ListasModulosTest::listas_ = nullptr;

TEST_F(ListasModulosTest, EveryModuleHasItsPairsDatasetsProvidersAndBlobLimit) {
  // The lists must come back in the same order as kProviderModuleClasses, index by index, not
  // merely as the same set.
  ASSERT_EQ(listas_->size(), rpc::kProviderModuleClasses.size());
  for (size_t i = 0; i < listas_->size(); ++i)
    EXPECT_EQ((*listas_)[i].classe, rpc::kProviderModuleClasses[i]);

  size_t total = 0;
  for (const Modulo& m : kModulos) {
    SCOPED_TRACE(std::string(m.classe));
    const ListaModulo& l = lista(m.classe);
    // Each pair row counts as both a dataset and a provider, so datasets and providers equal pares
    // only when the file has no lone dataset or provider rows.
    size_t pares = 0, datasets = 0, providers = 0;
    for (const auto& c : l.componentes) {
      // A bool comparison adds 1 when true and 0 when false.
      pares += c.tipo == "pair";
      datasets += c.tipo == "pair" || c.tipo == "dataset";
      providers += c.tipo == "pair" || c.tipo == "provider";
      if (c.tipo != "pair") continue;
      EXPECT_EQ(c.classeComponente, "TSQLDataSet");
      // ASSERT ends the test here on failure, so substr(2) below never runs on a name shorter than
      // two characters; for example, tbCidades must have the provider dspCidades.
      ASSERT_TRUE(c.dataset.starts_with("tb")) << c.dataset;
      EXPECT_EQ(c.provider, "dsp" + c.dataset.substr(2));
      EXPECT_EQ(c.maxBlobSize, m.maxBlobSize) << c.dataset;
      EXPECT_EQ(c.providerOptions, "[poAllowCommandText, poUseQuoteChar]");
    }
    EXPECT_EQ(pares, m.pares);
    EXPECT_EQ(datasets, m.pares);
    EXPECT_EQ(providers, m.pares);
    total += pares;
  }
  // 4702 equals the sum of the pares column of kModulos, so this number and that table must change
  // together.
  EXPECT_EQ(total, 4702u);
}

TEST_F(ListasModulosTest, TellingRowsKeepTheirTexts) {
  struct Linha {
    std::string_view classe, dataset, commandText;
    int maxBlobSize;
    std::string_view provider;
  };
  // Each row gives the class, the dataset, the exact CommandText, MaxBlobSize and provider; an
  // empty text means the pair carries no CommandText.
  const Linha linhas[] = {
      {"TZYN", "tbCidades", "select * from TCIDADE", 1, "dspCidades"},
      {"TZYN", "tbCentros", "select * from TCENTROS", 1, "dspCentros"},
      {"TRH", "tbQH", "select * from VRH_BASE_TQH where BDCODPQUA is null", 1, "dspQH"},
      {"TFinanceiro", "tbVFIN_BASE_TESCPARFAT", "select first 0 * from VFIN_BASE_TESCPARFAT", 1,
       "dspVFIN_BASE_TESCPARFAT"},
      {"TRHFolhaPagamentoEmpresa", "tbSPAdiantaSalario",
       "select * from VRHF_SP_CONS_ADIANTA_SAL('BDCODEMP is null', null, 150004)", 1, "dspSPAdiantaSalario"},
      {"TRHFolhaPagamentoEmpresa", "tbIndividualizaFGTS",
       "select * from VW_VRHF_FGTS_INDIVIDUALIZACAO where 0=1", 1, "dspIndividualizaFGTS"},
      // The query variants keep the pair's text (a procedure has no structure-only form).
      {"TRHFolhaPagamentoEmpresaConsulta", "tbSPAdiantaSalario",
       "select * from VRHF_SP_CONS_ADIANTA_SAL('BDCODEMP is null', null, 150004)", -1, "dspSPAdiantaSalario"},
      {"TZYNConsulta", "tbCidades", "select * from TCIDADE", -1, "dspCidades"},
      // A pair without a table has no template.
      {"TZYN", "tbSystemTables", "", 1, "dspSystemTables"},
      {"TRHFolhaPagamentoEmpresa", "tbSPVerbas_FN_FC", "", 1, "dspSPVerbas_FN_FC"},
      // Every other pair takes its module's usual template.
      {"TZYN", "tbIndices", "select first 0 * from tIndices", 1, "dspIndices"},
      {"TEF", "tbGrafica", "select * from VEF_BASE_TGRAFICA", -1, "dspGrafica"},
  };
  // ASSERT ends the whole test at the first missing component, before the optional is read. Every
  // checked component must also have an empty Dbx command type.
  for (const Linha& l : linhas) {
    SCOPED_TRACE(std::string(l.classe) + "." + std::string(l.dataset));
    const auto c = pelo(l.classe, l.dataset);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->commandText, l.commandText);
    EXPECT_EQ(c->maxBlobSize, l.maxBlobSize);
    EXPECT_EQ(c->provider, l.provider);
    EXPECT_EQ(c->dbxCommandType, "");
  }
}

TEST_F(ListasModulosTest, QueryVariantsReplaceLackedItemsInPlaceAndAppendTheRest) {
  // Same name, other table: the added item takes the lacked one's place.
  EXPECT_EQ(posicao("TLalurConsulta", "tbTContasLalurParteA"), posicao("TLalur", "tbTContasLalurParteA"));
  EXPECT_EQ(pelo("TLalurConsulta", "tbTContasLalurParteA")->commandText, "select * from VLAL_PLANOS_TPLA");
  EXPECT_EQ(pelo("TLalurConsulta", "tbTContasLalurPresumido")->commandText, "select * from VLAL_PLANOS_TPLA");
  EXPECT_EQ(pelo("TEFConsulta", "tbCFPS")->commandText, "select * from VEF_BASE_TCFPS");
  EXPECT_EQ(pelo("TRHFolhaPagamentoConsulta", "tbTVSPSit")->commandText,
            "select first 0 * from VRHF_BASE_TVSPSIT");
  // Lacked by the whole "N=T" text, then added back under the same name.
  EXPECT_EQ(pelo("TZYNConsulta", "tbTUSUARIO_ITEMSTELA_CONFIG")->commandText,
            "select first 0 * from TUSUARIO_ITEMSTELA_CONFIG");
  // Lacked by name only.
  EXPECT_FALSE(pelo("TZYNConsulta", "tbTLAN").has_value());
  EXPECT_FALSE(pelo("TEFConsulta", "tbVEF_TABELAS_TCOMISSOESCIDFAIXA").has_value());
  EXPECT_FALSE(pelo("TZYNConsulta", "tbTBOQCTA").has_value());
  // New names go after the base list.
  const auto& consulta = lista("TRHFolhaPagamentoEmpresaConsulta").componentes;
  // The last component of this variant is an added name, showing that additions follow the base
  // list.
  EXPECT_EQ(consulta.back().dataset, "tbA13SalRelMedias");
  // Added names keep their relative order: tbTBLOQCTA sits exactly three places after
  // tbVRHF_EmpCalc_Medias.
  EXPECT_EQ(posicao("TZYNConsulta", "tbTBLOQCTA"), posicao("TZYNConsulta", "tbVRHF_EmpCalc_Medias") + 3);
}

TEST(ListaModuloArquivo, BrokenFilesAreRefusedNamingFileAndLine) {
  zyn::test::TempDir pasta;
  // Every case file below starts from the real header line, except the empty file and the one with
  // a wrong header.
  const std::string cabecalho(kCabecalhoListaModulo);
  // A valid pair row. Its seven tab-separated columns are kind:class, dataset, CommandText,
  // MaxBlobSize, Dbx command type, provider and provider options.
  const std::string bom =
      "pair:TSQLDataSet\ttbX\tselect * from X\t1\t\tdspX\t[poAllowCommandText, poUseQuoteChar]";
  struct Caso {
    std::string_view nome;
    std::string texto;
    std::string_view trecho;
  };
  const Caso casos[] = {
      {"vazio", "", "linha 1"},
      {"cabecalho", "kind\tdataset\n" + bom + "\n", "cabeçalho"},
      {"colunas", cabecalho + "\n" + bom + "\textra\n", "linha 2"},
      {"tipo", cabecalho + "\n" + bom + "\n" + "par:TSQLDataSet\ttbY\t\t1\t\tdspY\t\n", "linha 3"},
      {"semclasse", cabecalho + "\npair\ttbY\t\t1\t\tdspY\t\n", "tipo de componente"},
      {"blob", cabecalho + "\npair:TSQLDataSet\ttbY\t\t0\t\tdspY\t\n", "MaxBlobSize"},
      {"dbx", cabecalho + "\npair:TSQLDataSet\ttbY\t\t1\tDbx.Proc\tdspY\t\n", "tipo de comando"},
      {"semprovider", cabecalho + "\npair:TSQLDataSet\ttbY\t\t1\t\t\t\n", "provider"},
      {"repetido", cabecalho + "\n" + bom + "\npair:TSQLDataSet\tTBX\t\t1\t\tdspZ\t\n", "repetido"},
      {"linhavazia", cabecalho + "\n\n" + bom + "\n", "linha 2"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.nome));
    pasta.write(std::string(c.nome) + ".tsv", c.texto);
    // The loader must throw EListaModuloInvalida for each case. ADD_FAILURE records an acceptance
    // without ending the loop, so the remaining cases still run.
    try {
      carregaListaModulo(pasta.path(), c.nome);
      ADD_FAILURE() << "accepted";
    } catch (const EListaModuloInvalida& e) {
      const std::string texto = e.what();
      // The message must name the file, for example vazio.tsv, as well as the case's fragment.
      EXPECT_NE(texto.find(std::string(c.nome) + ".tsv"), std::string::npos) << texto;
      EXPECT_NE(texto.find(c.trecho), std::string::npos) << texto;
    }
  }

  // A module whose file does not exist is refused with the same exception type.
  EXPECT_THROW(carregaListaModulo(pasta.path(), "TNaoExiste"), EListaModuloInvalida);

  // The irregular kinds and CR LF line ends are read as they stand.
  pasta.write("TIrregular.tsv",
              cabecalho + "\r\n" + bom + "\r\n" +
                  "dataset:TSQLDataSet\ttbSo\tselect * from S\t-1\tDbx.SQL\t\t\r\n" +
                  "provider:TDataSetProvider\ttbFalta\t\t1\t\tdspOrfao\t[poAllowCommandText]\r\n" +
                  "other:TSQLQuery\tSQLQuery1\t\t1\t\t\t\r\n");
  // All four rows load despite the CR LF ends. The first row's options compare equal to the text
  // without a trailing carriage return, so the CR does not remain in the last column.
  const ListaModulo l = carregaListaModulo(pasta.path(), "TIrregular");
  ASSERT_EQ(l.componentes.size(), 4u);
  EXPECT_EQ(l.componentes[0].providerOptions, "[poAllowCommandText, poUseQuoteChar]");
  // A dataset row may carry -1 and a Dbx command type, which a pair row may not. A provider row is
  // kept even though no pair with dataset tbFalta exists.
  EXPECT_EQ(l.componentes[1].tipo, "dataset");
  EXPECT_EQ(l.componentes[1].maxBlobSize, -1);
  EXPECT_EQ(l.componentes[1].dbxCommandType, "Dbx.SQL");
  EXPECT_EQ(l.componentes[2].tipo, "provider");
  EXPECT_EQ(l.componentes[2].classeComponente, "TDataSetProvider");
  EXPECT_EQ(l.componentes[2].dataset, "tbFalta");
  // The kind before the colon and the component class after it are stored separately, for an
  // unknown kind such as other as well.
  EXPECT_EQ(l.componentes[3].tipo, "other");
  EXPECT_EQ(l.componentes[3].classeComponente, "TSQLQuery");
}

}  // namespace
}  // namespace zyn::server_host
