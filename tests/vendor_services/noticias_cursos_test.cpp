// The news and courses files byte for byte: Windows-1252, CR LF, the field
// separator 0xEC, the news merge with the old file and the course filter.

#include "vendor_services/noticias_cursos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/temp_dir.h"

namespace zyn::vendor_services {
namespace {

namespace fs = std::filesystem;

// A news record as the file holds it (Windows-1252).
std::string registro(int chave, const std::string& titulo) {
  // Every field, the last one included, ends with 0xEC. The order is key, title, call, text, 0,
  // date, system.
  return std::to_string(chave) + "\xEC" + titulo + "\xEC" + "chamada\xEC" + "texto\xEC" + "0\xEC" +
         "2024-03-01\xEC" + "50\xEC";
}

// Without integra, linhasNoticias turns this into exactly registro(chave, titulo), which the merge
// cases rely on.
NewsValues noticia(int chave, const std::string& titulo, std::string integra = "texto") {
  NewsValues n;
  n.KeyNotice = chave;
  n.Title = titulo;
  n.Call = "chamada";
  n.Integra = std::move(integra);
  n.Date = "2024-03-01";
  n.Sistema = 50;
  return n;
}

// Ends every line with CR LF, the last one included.
std::string linhas(const std::vector<std::string>& l) {
  std::string r;
  for (const auto& x : l) r += x + "\r\n";
  return r;
}

TEST(NoticiasTest, TheNewsFileMergesTheOldRecordsByKey) {
  const LocalDateTime proxima = makeDateTime(2024, 3, 12);
  struct Caso {
    const char* nome;
    std::optional<std::string> antigo;  // the old file's bytes; none: no file
    std::vector<NewsValues> noticias;
    bool novaVersao;
    std::string esperado;
  };
  const std::string cabecalhoAntigo = "01/01/2024\r\n1,0\r\n";
  const std::vector<Caso> casos{
      {"no news, old file of five records: kept under a new header",
       cabecalhoAntigo +
           linhas({registro(1, "a"), registro(2, "b"), registro(3, "c"), registro(4, "d"), registro(5, "e")}),
       {},
       true,
       linhas({"12/03/2024", "0,1", registro(1, "a"), registro(2, "b"), registro(3, "c"), registro(4, "d"),
               registro(5, "e")})},
      {"no news and no file: the header alone, new news",
       std::nullopt,
       {},
       false,
       linhas({"12/03/2024", "1,0"})},
      {"one of two new keys in the old file: it goes, the others follow the new ones",
       cabecalhoAntigo + linhas({registro(1, "a"), registro(2, "b"), registro(3, "c")}),
       {noticia(9, "nova"), noticia(2, "b2")},
       false,
       linhas({"12/03/2024", "1,0", registro(9, "nova"), registro(2, "b2"), registro(1, "a"),
               registro(3, "c")})},
      {"every new key in the old file: no new news",
       cabecalhoAntigo + linhas({registro(1, "a"), registro(2, "b"), registro(3, "c")}),
       {noticia(3, "c2"), noticia(1, "a2")},
       true,
       linhas({"12/03/2024", "0,1", registro(3, "c2"), registro(1, "a2"), registro(2, "b")})},
      {"an old file of three lines is not merged",
       cabecalhoAntigo + linhas({registro(1, "a")}),
       {noticia(2, "b")},
       false,
       linhas({"12/03/2024", "0,0", registro(2, "b")})},
      {"news and no file: new news",
       std::nullopt,
       {noticia(7, "Atenção")},
       false,
       linhas({"12/03/2024", "1,0", registro(7, "Aten\xE7\xE3o")})},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // A fresh folder for each case, so no case sees another case's file.
    zyn::test::TempDir pasta;
    if (c.antigo) pasta.write("atunews.zyn", *c.antigo);
    std::vector<std::string> novas = linhasNoticias(c.noticias);
    pGravaAtuNews(pasta.path(), novas, proxima, c.novaVersao);
    EXPECT_EQ(zyn::test::readFile(pasta.path() / "atunews.zyn"), c.esperado);
  }
}

TEST(NoticiasTest, LongTextsEscapeTheirLineBreaksAndKeepMarkersWhenTheyHaveNone) {
  // A CR LF inside the text becomes "{|]_", so the record stays on one line. The 0xEC separators
  // appear here as "ì" because the lines are still in the source's encoding before writing.
  EXPECT_EQ(linhasNoticias({noticia(1, "t", "linha um\r\nlinha dois")})[0],
            "1ìtìchamadaìlinha um{|]_linha doisì0ì2024-03-01ì50ì");
  // Turning "{|" into a line break would split the record.
  EXPECT_EQ(linhasNoticias({noticia(1, "t", "a {| b")})[0], "1ìtìchamadaìa {| bì0ì2024-03-01ì50ì");
  struct Caso {
    std::string entrada, saida;
  };
  for (const Caso& c : std::vector<Caso>{
           {"a\r\nb", "a{|]_b"}, {"a\nb\rc", "a]_b{|c"}, {"a{|]_b", "a\r\nb"}, {"sem quebra", "sem quebra"}})
    EXPECT_EQ(fStrGrava(c.entrada), c.saida) << c.entrada;
  // Trims the spaces, upper-cases and drops the accents: "  São Paulo " becomes "SAO PAULO".
  EXPECT_EQ(fRetornaStrSoLetras("  São Paulo "), "SAO PAULO");
}

TEST(NoticiasTest, AFileThatCannotBeWrittenIsLeftAsItWas) {
  zyn::test::TempDir pasta;
  std::vector<std::string> novas = linhasNoticias({noticia(1, "a")});
  // The target folder does not exist. Neither writer creates it or lets an error escape.
  pGravaAtuNews(pasta.path() / "nao-existe", novas, makeDateTime(2024, 3, 12), false);
  gravaAtuCursos(pasta.path() / "nao-existe", {"x"});
  EXPECT_FALSE(fs::exists(pasta.path() / "nao-existe"));
}

// A course with city Campinas, cities São Paulo and Santos, state "sp", the client's state RJ and
// area code 19. Each case changes only what it tests.
Cursos curso(int id, const std::string& tipo, int sistema) {
  Cursos c;
  c.cursoId = id;
  c.sistemaId = sistema;
  c.tipo = tipo;
  c.cidadeCurso = "Campinas";
  c.cidades = "São Paulo;Santos";
  c.estado = "sp";
  c.MeuUF = "RJ";
  c.DDD = 19;
  c.valor = 150.5;
  c.conteudo = "Dia 1\r\nDia 2";
  return c;
}

TEST(CursosTest, OnlyInPersonCoursesAreFilteredByCityRepresentativeAreaCodeAndState) {
  struct Caso {
    const char* nome;
    Cursos curso;
    std::string cidadeCli;
    int32_t ddd;
    bool escrito;
  };
  Cursos rep = curso(6, "PRESENCIAL", 7);
  rep.representanteId2 = 44;
  rep.MeuRepresentante = 44;
  Cursos outroRep = rep;
  outroRep.MeuRepresentante = 45;
  Cursos estado = curso(8, "PRESENCIAL", 7);
  estado.MeuUF = "SP";
  Cursos semCidades = curso(9, "Presencial", 7);
  semCidades.cidades = "  ";
  // From these cases, an online course is written even for Recife. For an in-person course, the
  // type is matched regardless of case. With system 0 the client's city must be in the list. With
  // system 50 it must be the course's own city. With system 7 only the representative, the area
  // code or the state counts, and the state matches "sp" against "SP". A course with blank cities
  // is written.
  const std::vector<Caso> casos{
      {"online, whatever the cities", curso(1, "Online", 7), "Recife", 81, true},
      {"in person, system 0, the office's city", curso(2, "presencial", 0), "sao paulo", 81, true},
      {"in person, system 50, the course's own city", curso(3, "PRESENCIAL", 50), "CAMPINAS", 81, true},
      {"in person, system 0, another city", curso(4, "PRESENCIAL", 0), "Recife", 81, false},
      {"in person, system 7, the office's city, nothing else matches", curso(5, "PRESENCIAL", 7), "Santos",
       81, false},
      {"system 7, the representative matches", rep, "Recife", 81, true},
      {"system 7, another representative, nothing else matches", outroRep, "Recife", 81, false},
      {"system 7, another representative, the area code matches", outroRep, "Recife", 19, true},
      {"system 7, the area code matches", curso(7, "PRESENCIAL", 7), "Recife", 19, true},
      {"system 7, the state matches", estado, "Recife", 81, true},
      {"in person without cities", semCidades, "Recife", 81, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(linhasCursos({c.curso}, c.cidadeCli, c.ddd).size(), c.escrito ? 1u : 0u);
  }
}

TEST(CursosTest, TheCoursesFileHoldsThirtyFiveFieldsInTheFilesOrder) {
  Cursos c = curso(3, "Online", 50);
  c.representanteId1 = 1;
  c.representanteId2 = 2;
  c.representanteId3 = 3;
  c.vagas = 20;
  c.vagasPorCliente = 2;
  c.publico = 1;
  c.descricao = "Folha";
  c.local_ = "Sala";
  c.cidade1 = "C1";
  c.cidade6 = "C6";
  c.MeuRepresentante = 4;
  zyn::test::TempDir pasta;
  pasta.write("atucursos.zyn", "antigo\r\n");
  gravaAtuCursos(pasta.path(), linhasCursos({c}, "Recife", 81));
  // The fields follow the file's order. The value 150.5 is written with a decimal comma. The
  // conteudo's CR LF is escaped, and the cities are written in Windows-1252. The line ends with a
  // separator and CR LF, and the old content is replaced, not appended to.
  EXPECT_EQ(zyn::test::readFile(pasta.path() / "atucursos.zyn"),
            "3\xEC"
            "50\xEC"
            "1\xEC"
            "2\xEC"
            "3\xEC"
            "20\xEC"
            "2\xEC"
            "1\xEC"
            "Folha\xEC\xEC\xEC\xEC\xEC"
            "Sala\xEC\xEC"
            "Campinas\xEC"
            "Dia 1{|]_Dia 2\xEC\xEC"
            "150,5\xEC\xEC\xEC\xEC"
            "C1\xEC\xEC\xEC\xEC\xEC"
            "C6\xEC\xEC"
            "S\xE3o Paulo;Santos\xEC"
            "Online\xEC"
            "sp\xEC"
            "19\xEC"
            "4\xEC"
            "RJ\xEC\r\n");

  // Written on every pass that gets this far, also empty.
  gravaAtuCursos(pasta.path(), linhasCursos({}, "Recife", 81));
  // An empty list leaves an empty file, not a removed one.
  EXPECT_EQ(zyn::test::readFile(pasta.path() / "atucursos.zyn"), "");
}

}  // namespace
}  // namespace zyn::vendor_services
