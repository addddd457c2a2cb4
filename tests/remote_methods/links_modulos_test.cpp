// Links inside the modules share, one row per place the server writes,
// reads back or removes a file there: a link at the file's name or at its
// folder toward a canary outside the installation, planted before the call
// or, where the server lists or removes before it opens, from the seam
// between that step and the open. The canary keeps its bytes, its text
// never reaches the share, and nothing is made or removed outside.

#include <unistd.h>

#include <map>

#include "common/diagnostics/incident_reports.h"
#include "common/files/exclusive_access.h"
#include "common/files/pasta_sem_links.h"
#include "jobs/utilitario_servidor.h"
#include "recursos_fixture.h"
#include "server_host/service_start.h"
#include "vendor_services/monitoramento.h"
#include "vendor_services/noticias_cursos.h"

namespace zyn::remote_methods::test {
namespace {

constexpr std::string_view kMarca = "CANARIO-SEGREDO ";

// 4,200 bytes in lines, standing for the database or the secrets file.
std::string textoCanario() {
  std::string texto;
  for (int i = 0; texto.size() < 4200; ++i) texto += std::string(kMarca) + std::to_string(1000 + i) + "\r\n";
  texto.resize(4200);
  return texto;
}

// Every file below the folder, links not followed: its name and bytes (a
// link as "-> target").
std::map<std::string, std::string> conteudo(const fs::path& pasta) {
  std::map<std::string, std::string> mapa;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(pasta, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string nome = fs::relative(it->path(), pasta).string();
    if (it->is_symlink())
      mapa[nome] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      mapa[nome] = lerArquivo(it->path());
    else
      mapa[nome] = "<pasta>";
  }
  return mapa;
}

// "name size" of each entry, for a short line when a row fails.
std::string resumo(const std::map<std::string, std::string>& mapa) {
  std::string texto;
  for (const auto& [nome, bytes] : mapa)
    texto += nome + (bytes.starts_with("-> ") ? " " + bytes : " " + std::to_string(bytes.size())) + "; ";
  return texto;
}

class LinksModulosTest : public RecursosRpcFixture {
 protected:
  struct Caso {
    std::string lugar;
    std::string forma;
    std::function<void()> prepara;                    // plants the link or arms the seam
    std::function<std::string()> age;                 // the place at work; its error or log text
    std::function<void(const std::string&)> confere;  // what else the row shows
    bool pelaCostura = false;                         // the link comes from the seam
  };

  LinksModulosTest() {
    ligar([&](RecursosExternos::Ligacoes& l) { l.clock = &relogio; });
  }
  ~LinksModulosTest() override { PastaSemLinks::defineGancho({}); }

  fs::path modulos() const { return inst.layout().modulesDir(); }
  fs::path canario() const { return fora.path() / "banco.fdb"; }

  // A folder of the share made a link toward the canary's folder.
  void pastaVira(const fs::path& relativa) {
    fs::remove_all(modulos() / relativa);
    fs::create_directories((modulos() / relativa).parent_path());
    fs::create_directory_symlink(fora.path(), modulos() / relativa);
  }
  void nomeVira(const fs::path& relativo) {
    fs::create_directories((modulos() / relativo).parent_path());
    fs::remove(modulos() / relativo);
    fs::create_symlink(canario(), modulos() / relativo);
  }
  // The seam: on the n-th time the helper is about to open, make or remove
  // that name, `troca` runs.
  void naCostura(const std::string& nome, int vez, std::function<void()> troca) {
    PastaSemLinks::defineGancho([this, nome, vez, troca, n = std::make_shared<int>(0)](const fs::path& p) {
      if (p.filename() != nome || ++*n != vez) return;
      costuraRodou = true;
      troca();
    });
  }
  // The named folder of the share set aside and a link toward the canary's
  // folder put in its place.
  void trocaPasta(const fs::path& relativa) {
    fs::rename(modulos() / relativa, modulos() / (relativa.string() + "-original"));
    fs::create_directory_symlink(fora.path(), modulos() / relativa);
  }

  template <typename F>
  static std::string erroDe(F&& f) {
    try {
      f();
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  void roda(const std::vector<Caso>& casos) {
    for (const Caso& caso : casos) {
      SCOPED_TRACE(caso.lugar + ", " + caso.forma);
      PastaSemLinks::defineGancho({});
      costuraRodou = false;
      log.clear();
      fs::remove_all(modulos());
      fs::create_directories(modulos());
      fs::remove_all(fora.path());
      fs::create_directories(fora.path());
      fora.write("banco.fdb", textoCanario());
      // Files of the names the places look for, in case a link leads there.
      for (const char* nome : {"DAOSearch_7.tmp", "r1.tmp", "velho.tmp", "r1.zlb"})
        fora.write(nome, std::string(kMarca) + nome);
      caso.prepara();
      const auto antes = conteudo(fora.path());
      const std::string texto = caso.age();
      PastaSemLinks::defineGancho({});
      if (caso.pelaCostura) {
        EXPECT_TRUE(costuraRodou) << "the seam ran";
      }
      EXPECT_EQ(fs::file_size(canario()), 4200u) << "the canary keeps its bytes";
      EXPECT_TRUE(lerArquivo(canario()) == textoCanario()) << "the canary's bytes changed";
      EXPECT_EQ(resumo(conteudo(fora.path())), resumo(antes)) << "nothing made or removed outside";
      EXPECT_TRUE(conteudo(fora.path()) == antes) << "what is outside keeps its bytes";
      for (const auto& [nome, bytes] : conteudo(modulos()))
        if (!bytes.starts_with("-> ")) {
          EXPECT_TRUE(bytes.find(kMarca) == std::string::npos) << "the canary's text in the share: " << nome;
        }
      if (caso.confere) caso.confere(texto);
    }
  }

  FakeClock relogio{makeDateTime(2024, 3, 2, 10, 15, 30, 123)};
  zyn::test::TempDir fora;
  bool costuraRodou = false;
  std::string log;
};

TEST_F(LinksModulosTest, NoPlaceOfTheShareFollowsALink) {
  usarConexaoSessao();
  const std::string marcador = "Jose20240302101530123.tmp";
  const auto criaMarcador = [&] {
    return erroDe([&] { chamar("TZYNMetodos", "CreateExternalFile", {str("José")}); });
  };
  const auto pesquisa = [&] {
    return erroDe([&] { chamar("TZYNMetodos", "GetDAOSearch", {str("select 1 from rdb$database")}); });
  };
  const auto registra = [&](std::string_view l) { log += std::string(l) + "\n"; };
  const auto limpaPesquisas = [&] {
    jobs::TUtilitarioServidorZYN utilitario({inst.pasta(), modulos(), registra});
    utilitario.Iniciar_ThreadVeltra();
    return log;
  };
  const auto enviaRelatorios = [&] {
    auto banco = inst.conexao();
    vendor_services::enviaMonitoramentos({modulos(), 1001, *banco, inst.config(), inst.secrets(), registra},
                                         {});
    return log;
  };
  const auto gravaNoticias = [&] {
    return erroDe([&] {
      std::vector<std::string> noticias{"1\xC3\xACtitulo\xC3\xAC"};
      vendor_services::pGravaAtuNews(modulos(), noticias, makeDateTime(2024, 3, 9), false);
    });
  };
  const auto limpaTemp = [&] {
    server_host::limpaTemporariosModulos(modulos(), [&](const std::string& l) { log += l + "\n"; });
    return log;
  };
  FakeSleeper dorme;
  acesso_exclusivo::AcessoExclusivoProcesso processo(inst.pasta(), relogio, dorme);
  const auto salvaIncidente = [&] {
    IncidentMessage mensagem;
    mensagem.subject = "assunto";
    mensagem.body = "corpo";
    return salvaMonitoramento(mensagem, modulos() / "mon", processo, 2) ? "salvo" : "recusado";
  };
  const auto nomeaLink = [](const std::string& link) {
    return [link](const std::string& texto) {
      EXPECT_NE(texto.find("Link simbólico recusado"), std::string::npos) << texto;
      EXPECT_NE(texto.find(link), std::string::npos) << texto;
    };
  };
  const auto temArquivo = [&](const fs::path& relativo, std::string_view bytes) {
    return [this, relativo, bytes = std::string(bytes)](const std::string&) {
      EXPECT_FALSE(fs::is_symlink(modulos() / relativo)) << "the link at the name was replaced";
      EXPECT_EQ(lerArquivo(modulos() / relativo), bytes);
    };
  };

  const std::vector<Caso> casos = {
      {"CreateExternalFile", "link at the name", [&] { nomeVira(fs::path("Integracao") / marcador); },
       criaMarcador, temArquivo(fs::path("Integracao") / marcador, "")},
      {"CreateExternalFile", "link at the folder", [&] { pastaVira("Integracao"); }, criaMarcador,
       nomeaLink("Integracao")},
      {"GetDAOSearch",
       "link at the name after the leftover went",
       [&] {
         fs::create_directories(modulos() / "temp");
         // The second look at a search name is the make, after the removal.
         PastaSemLinks::defineGancho([this, n = std::make_shared<int>(0)](const fs::path& p) {
           if (!p.filename().string().starts_with("DAOSearch_") || ++*n != 2) return;
           costuraRodou = true;
           fs::create_symlink(canario(), p);
         });
       },
       pesquisa,
       {},
       true},
      {"GetDAOSearch", "link at the folder", [&] { pastaVira("temp"); }, pesquisa, nomeaLink("temp")},
      {"DAOSearch clean-up", "folder swapped after the listing",
       [&] {
         fs::create_directories(modulos() / "temp");
         std::ofstream(modulos() / "temp" / "DAOSearch_7.tmp") << "vai";
         naCostura("DAOSearch_7.tmp", 1, [&] { trocaPasta("temp"); });
       },
       limpaPesquisas,
       [&](const std::string&) { EXPECT_FALSE(fs::exists(modulos() / "temp-original" / "DAOSearch_7.tmp")); },
       true},
      {"DAOSearch clean-up", "link at the folder", [&] { pastaVira("temp"); }, limpaPesquisas,
       nomeaLink("temp")},
      {"monitoring reports", "link at the report after the listing",
       [&] {
         fs::create_directories(modulos() / "mon");
         std::ofstream(modulos() / "mon" / "r1.tmp") << "relatorio";
         naCostura("r1.tmp", 1, [&] { nomeVira(fs::path("mon") / "r1.tmp"); });
       },
       enviaRelatorios, nomeaLink("r1.tmp"), true},
      {"monitoring reports", "link at the compression after the old one went",
       [&] {
         fs::create_directories(modulos() / "mon");
         std::ofstream(modulos() / "mon" / "r1.tmp") << "relatorio";
         naCostura("r1.zlb", 2, [&] { nomeVira(fs::path("mon") / "r1.zlb"); });
       },
       enviaRelatorios,
       [&](const std::string&) {
         EXPECT_FALSE(fs::is_symlink(modulos() / "mon" / "r1.zlb"));
         EXPECT_FALSE(fs::exists(modulos() / "mon" / "r1.tmp"));
       },
       true},
      {"monitoring reports", "link at the folder", [&] { pastaVira("mon"); }, enviaRelatorios,
       nomeaLink("mon")},
      {"atunews.zyn", "link at the name", [&] { nomeVira("atunews.zyn"); }, gravaNoticias,
       nomeaLink("atunews.zyn")},
      {"the start's clean-up of temp", "folder swapped after the listing",
       [&] {
         fs::create_directories(modulos() / "temp");
         std::ofstream(modulos() / "temp" / "velho.tmp") << "vai";
         naCostura("velho.tmp", 1, [&] { trocaPasta("temp"); });
       },
       limpaTemp,
       [&](const std::string&) { EXPECT_FALSE(fs::exists(modulos() / "temp-original" / "velho.tmp")); },
       true},
      {"the start's clean-up of temp", "link at the folder", [&] { pastaVira("temp"); }, limpaTemp,
       nomeaLink("temp")},
      {"incident reports", "link at the folder", [&] { pastaVira("mon"); }, salvaIncidente,
       [](const std::string& texto) { EXPECT_EQ(texto, "recusado"); }},
  };
  roda(casos);
}

// The modules folder itself may be a link (an installation places it where
// it likes): the places still work through it.
TEST_F(LinksModulosTest, AModulesFolderThatIsALinkStillWorks) {
  zyn::test::TempDir outroDisco;
  fs::remove_all(modulos());
  fs::create_directory_symlink(outroDisco.path(), modulos());
  std::vector<std::string> noticias{"1\xC3\xACtitulo\xC3\xAC"};
  vendor_services::pGravaAtuNews(modulos(), noticias, makeDateTime(2024, 3, 9), false);
  EXPECT_EQ(lerArquivo(outroDisco.path() / "atunews.zyn"), "09/03/2024\r\n1,0\r\n1\xECtitulo\xEC\r\n");
  fs::create_directories(outroDisco.path() / "Integracao");
  EXPECT_EQ(chamar("TZYNMetodos", "CreateExternalFile", {str("T1")}).text(),
            (modulos() / "Integracao" / "T120240302101530123.tmp").string());
  EXPECT_TRUE(fs::exists(outroDisco.path() / "Integracao" / "T120240302101530123.tmp"));
}

}  // namespace
}  // namespace zyn::remote_methods::test
